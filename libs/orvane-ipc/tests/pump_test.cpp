// The frame pump over a real socket: the cap, line ends, blank frames, and
// what closes a channel.
#include <gtest/gtest.h>

#include "channel_fixture.hpp"
#include "logging/capture.hpp"

namespace {

using ipc_test::Pumped;

const std::string hello_result =
    R"({"jsonrpc":"2.0","id":1,"result":{"methods":["session/hello","session/getToken","session/requestAccess",)"
    R"("kpm/projectStatus","kpm/checkUpdates","chat/open"],"protocol":"1.7.0"}})";

// A hello request of exactly `content` bytes before its line feed.
std::string hello_of_size(std::size_t content) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"session/hello","params":{"pad":")";
  const std::string tail = R"("}})";
  return head + std::string(content - head.size() - tail.size(), 'x') + tail;
}

TEST(Pump, TheLargestFrameIsAnsweredAndOneByteMoreClosesTheChannel) {
  logging::LogCapture logs;
  Pumped ch;
  ch.send(hello_of_size(65535) + "\n");
  EXPECT_EQ(ch.line(), hello_result);

  ch.send(hello_of_size(65536) + "\n");
  EXPECT_EQ(
      ch.line(),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: frame exceeds the 65536 byte limit"}})");
  EXPECT_EQ(ch.line(), std::nullopt) << "the channel closes after the answer";
  ch.join();
  EXPECT_FALSE(ch.sessions.has_game_client()) << "the client left the registry";
  auto warned = logs.find("ipc frame exceeded the size cap; closing the channel");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("cap"), "65536");
  auto closed = logs.find("ipc channel closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].field("app"), "game");
}

TEST(Pump, LineEndsBlankFramesAndBadBytesKeepTheChannelOpen) {
  Pumped ch;
  // CRLF, a blank line, a line of Unicode blanks, bytes that are not UTF-8,
  // then a request: only the bad bytes and the requests are answered, in order.
  ch.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"session/hello\"}\r\n\n \t\xe3\x80\x80\r\n\xff\xfe\n");
  ch.send("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"Session/Hello\"}\n");
  EXPECT_EQ(ch.line(), hello_result);
  EXPECT_EQ(ch.line(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid utf-8"}})");
  EXPECT_EQ(ch.line(),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: Session/Hello"}})");
  // Requests sent one after the other are answered in order.
  ch.send("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"a\"}\n{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"b\"}\n");
  EXPECT_EQ(ch.line(), R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: a"}})");
  EXPECT_EQ(ch.line(), R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found: b"}})");
}

TEST(Pump, ALastFrameWithoutALineFeedIsStillHandled) {
  Pumped ch;
  ch.send(R"({"jsonrpc":"2.0","id":1,"method":"session/hello"})");
  ::shutdown(ch.peer, SHUT_WR);
  EXPECT_EQ(ch.line(), hello_result);
  EXPECT_EQ(ch.line(), std::nullopt);
  ch.join();
  EXPECT_TRUE(ch.sessions.clients().empty());
}

}  // namespace
