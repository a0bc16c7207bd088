// The realtime link against the scripted WebSocket server, on injected time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "chat/hub.hpp"
#include "chat/realtime.hpp"
#include "chat/realtime_messages.hpp"
#include "core/shell_events.hpp"
#include "dispatch.hpp"
#include "records/records.hpp"
#include "runtime/clock.hpp"
#include "test-support/ws_server.hpp"

namespace {

using namespace std::chrono_literals;
namespace realtime = orvane::chat::realtime;

constexpr const char* ack = R"({"type":"connection_ack"})";
const std::string connected = R"({"status":"connected"})";
const std::string unauthenticated = R"({"status":"unauthenticated"})";

std::string disconnected(std::string_view detail) {
  return fmt::format(R"({{"status":"disconnected","detail":"{}"}})", detail);
}

std::string subscribe(std::string_view id, std::string_view watch) {
  std::string query;
  records::append_escaped(query, realtime::realtime_events_document);
  return fmt::format(
      R"({{"id":"{}","payload":{{"operationName":"RealtimeEvents","query":{},"variables":{{"watch":{}}}}},"type":"subscribe"}})",
      id, query, watch);
}
std::string watching(std::string_view conversation) {
  return fmt::format(
      R"({{"conversation_id":"{}","directory":null,"event_id":null,"instance_ids":null,"place_ids":null}})",
      conversation);
}

// Outlives every runtime of the tests, whose tasks sleep on it.
runtime::ManualClock& test_clock() {
  static runtime::ManualClock clock;
  return clock;
}

struct ChatLink : AppFixture {
  runtime::ManualClock& clock = test_clock();
  test_support::WsServer server{{.subprotocols = {"graphql-transport-ws"}, .scripted = true}};
  std::condition_variable emitted_cv;
  std::vector<runtime::Clock::time_point> times;  // of each emitted event

  ChatLink() {
    env.set("TOLMEK__CHAT__API_URL", fmt::format("http://127.0.0.1:{}/api", server.port()));
    state->clock = &clock;
    state->session.lock_blocking()->token = "T";
    app->set_command_handler(orvane::invoke_handler(*app, command_parts()));
    app->set_emit_observer([this](const std::string& event, const std::string& payload) {
      {
        std::lock_guard lock(m);
        emitted.emplace_back(event, payload);
        times.push_back(clock.now());
      }
      emitted_cv.notify_all();
    });
    server.reply(R"("type":"connection_init")", ack);
  }
  // The runtime's tasks emit into this fixture's members (the observer signals
  // its condition variable): it ends before they go.
  ~ChatLink() override {
    app->manage<runtime::Runtime>(nullptr);
    rt.reset();
  }

  void start() {
    rt->spawn(realtime::run_hub(state->events(), hub, state->api_endpoints, state->session, *state->clock,
                                [] { return 1.0; }));
  }

  // Waits (at most a minute of real time, so a fault fails instead of
  // hanging) until `n` events of that name were emitted; their payloads.
  std::vector<std::string> wait_events(std::string_view name, std::size_t n) {
    std::unique_lock lock(m);
    auto count = [&] {
      std::vector<std::string> out;
      for (const auto& e : emitted)
        if (e.first == name) out.push_back(e.second);
      return out;
    };
    emitted_cv.wait_for(lock, 60s, [&] { return count().size() >= n; });
    return count();
  }
  std::string last_status(std::size_t n) {
    auto all = wait_events("chat-connection", n);
    return all.size() >= n ? all[n - 1] : "";
  }
  shell::CommandReply invoke(std::string cmd, std::string args = "{}") {
    return app->invoke_sync("main", std::move(cmd), std::move(args));
  }
  // Lets injected time pass, a quarter second whenever the hub sleeps, until
  // the n-th "chat-connection"; the time between it and the one before.
  runtime::Clock::duration wait_before(std::size_t n) {
    for (int i = 0; i < 2400 && count_now("chat-connection") < n; ++i) {
      clock.wait_for_sleepers(1);
      clock.advance(250ms);
    }
    std::lock_guard lock(m);
    std::vector<runtime::Clock::time_point> at;
    for (std::size_t i = 0; i < emitted.size(); ++i)
      if (emitted[i].first == "chat-connection") at.push_back(times[i]);
    if (at.size() < n) return runtime::Clock::duration::max();
    return at[n - 1] - at[n - 2];
  }
  std::size_t count_now(std::string_view name) {
    std::lock_guard lock(m);
    std::size_t n = 0;
    for (const auto& e : emitted) n += e.first == name;
    return n;
  }
};

TEST_F(ChatLink, ConnectsSignsInAndSubscribesTheOwnStreamThenTheWatchedThread) {
  hub->watch("c");
  start();
  ASSERT_TRUE(server.wait_for_received(0, 3));
  const auto got = server.received(0);
  EXPECT_EQ(server.last_offered_protocols(), "graphql-transport-ws");
  EXPECT_EQ(server.last_user_agent(), "orvane-launcher/0.6.37");
  EXPECT_EQ(got[0], R"({"payload":{"authorization":"Bearer T"},"type":"connection_init"})");
  EXPECT_EQ(got[1], subscribe("own", "null"));
  EXPECT_EQ(got[2], subscribe("thread-1", watching("c")));
  EXPECT_EQ(last_status(2), connected);
  EXPECT_EQ(wait_events("chat-connection", 2)[0], R"({"status":"connecting"})");
  EXPECT_EQ(invoke("chat_connection_status").json, connected);
  expect_not_logged({"Bearer T"});
}

TEST_F(ChatLink, FollowsTheWatchedConversationOnOneConnection) {
  start();
  ASSERT_EQ(last_status(2), connected);
  EXPECT_EQ(invoke("chat_watch", R"({"conversationId":"A"})").json, "null");
  ASSERT_TRUE(server.wait_for_received(0, 3));
  EXPECT_EQ(invoke("chat_watch", R"({"conversationId":"A"})").json, "null");
  EXPECT_EQ(invoke("chat_watch", R"({"conversationId":"B"})").json, "null");
  ASSERT_TRUE(server.wait_for_received(0, 5));
  // A late event of the replaced watch is dropped; the others reach the page.
  server.send(R"({"id":"thread-1","payload":{"data":{"events":{"n":1}}},"type":"next"})");
  server.send(R"({"id":"own","payload":{"data":{"events":{"n":2,"b":{"z":1,"a":0}}}},"type":"next"})");
  server.send(R"({"id":"thread-2","payload":{"data":{"events":{"n":3}},"errors":[{"message":"slow"}]},"type":"next"})");
  const auto events = wait_events("chat-event", 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], R"({"b":{"a":0,"z":1},"n":2})");
  EXPECT_EQ(events[1], R"({"n":3})");
  EXPECT_EQ(logs.find("chat stream reported errors").size(), 1u);

  EXPECT_EQ(invoke("chat_watch", R"({"conversationId":" \t\u3000 "})").json, "null");
  ASSERT_TRUE(server.wait_for_received(0, 6));
  const auto got = server.received(0);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[2], subscribe("thread-1", watching("A")));
  EXPECT_EQ(got[3], R"({"id":"thread-1","type":"complete"})");
  EXPECT_EQ(got[4], subscribe("thread-2", watching("B")));
  EXPECT_EQ(got[5], R"({"id":"thread-2","type":"complete"})");
  EXPECT_EQ(hub->watched(), std::nullopt);
  // An id is kept as received, blanks and all.
  invoke("chat_watch", R"({"conversationId":" x "})");
  EXPECT_EQ(hub->watched(), " x ");
}

TEST_F(ChatLink, ARefusedSessionWaitsForAWake) {
  start();
  ASSERT_EQ(last_status(2), connected);
  server.close(4401, "who are you");
  EXPECT_EQ(last_status(3), unauthenticated);
  // Nothing is timed: only a wake brings the next connection.
  EXPECT_EQ(clock.sleepers(), 0u);
  clock.advance(1h);
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(invoke("chat_reconnect").json, "null");
  ASSERT_TRUE(server.wait_for_connections(2));
  EXPECT_EQ(last_status(5), connected);
  EXPECT_EQ(wait_events("chat-connection", 5)[3], R"({"status":"connecting"})");
}

TEST_F(ChatLink, ASilentServerIsDeadSeventySecondsAfterItsLastFrame) {
  start();
  ASSERT_EQ(last_status(2), connected);
  server.go_silent();
  clock.wait_for_sleepers(1);
  clock.advance(25s);
  ASSERT_TRUE(server.wait_for_received(0, 3));
  clock.wait_for_sleepers(1);
  clock.advance(25s);
  ASSERT_TRUE(server.wait_for_received(0, 4));
  clock.wait_for_sleepers(1);
  clock.advance(19s);
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_EQ(wait_events("chat-connection", 2).size(), 2u);
  clock.advance(1s);
  EXPECT_EQ(last_status(3), disconnected("no traffic; the connection is dead"));
  const auto got = server.received(0);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], R"({"type":"ping"})");
  EXPECT_EQ(got[3], R"({"type":"ping"})");
}

TEST_F(ChatLink, AServerThatAnswersPingsStaysUp) {
  server.reply(R"({"type":"ping"})", R"({"type":"pong"})");
  start();
  ASSERT_EQ(last_status(2), connected);
  std::size_t frames = 2;
  for (int i = 1; i <= 4; ++i) {
    clock.wait_for_sleepers(1);
    clock.advance(25s);
    ASSERT_TRUE(server.wait_for_received(0, ++frames));
    EXPECT_EQ(server.received(0)[frames - 1], R"({"type":"ping"})");
    // The server's own ping is answered with its payload, after the pong
    // before it was read: the link has seen traffic up to now.
    server.send(fmt::format(R"({{"payload":{{"n":[{}]}},"type":"ping"}})", i));
    ASSERT_TRUE(server.wait_for_received(0, ++frames));
    EXPECT_EQ(server.received(0)[frames - 1], fmt::format(R"({{"payload":{{"n":[{}]}},"type":"pong"}})", i));
  }
  EXPECT_EQ(wait_events("chat-connection", 2).size(), 2u);
}

TEST_F(ChatLink, FailuresInARowBackOffFromOneSecond) {
  env.set("TOLMEK__CHAT__API_URL", "http://127.0.0.1:1");
  start();
  const std::string status = last_status(2);
  EXPECT_TRUE(status.starts_with(R"({"status":"disconnected","detail":"could not connect: )")) << status;
  std::vector<runtime::Clock::duration> waited;
  for (std::size_t n = 3; n <= 11; n += 2) waited.push_back(wait_before(n));
  EXPECT_EQ(waited, (std::vector<runtime::Clock::duration>{1s, 2s, 4s, 8s, 16s}));
}

TEST_F(ChatLink, OnlyALinkUpForSixtySecondsResetsTheBackOff) {
  start();
  ASSERT_EQ(last_status(2), connected);
  server.close(1000, "bye");
  EXPECT_EQ(last_status(3), disconnected("closed: 1000 bye"));
  EXPECT_EQ(wait_before(4), 1s);
  ASSERT_EQ(last_status(5), connected);
  for (auto step : {25s, 25s, 9s}) {
    clock.wait_for_sleepers(1);
    clock.advance(step);
  }
  server.close(1000, "after 59 s");
  EXPECT_EQ(last_status(6), disconnected("closed: 1000 after 59 s"));
  EXPECT_EQ(wait_before(7), 2s);
  ASSERT_EQ(last_status(8), connected);
  for (auto step : {25s, 25s, 10s}) {
    clock.wait_for_sleepers(1);
    clock.advance(step);
  }
  server.close(1000, "after 60 s");
  EXPECT_EQ(last_status(9), disconnected("closed: 1000 after 60 s"));
  EXPECT_EQ(wait_before(10), 1s);
}

TEST_F(ChatLink, AWakeWhileConnectedRestartsTheLink) {
  start();
  ASSERT_EQ(last_status(2), connected);
  invoke("chat_reconnect");
  ASSERT_TRUE(server.wait_for_connections(2));
  EXPECT_EQ(last_status(4), connected);
  EXPECT_EQ(wait_events("chat-connection", 4)[2], R"({"status":"connecting"})");
}

// Forced reconnects one after another: each ends a link mid-race (its
// reader, its session's wait on wake, frame and timer) and a new one comes
// up. The race's handlers once met on two workers here.
TEST_F(ChatLink, TwentyFiveForcedReconnectsEachComeBackUp) {
  start();
  ASSERT_EQ(last_status(2), connected);
  for (std::size_t i = 1; i <= 25; ++i) {
    invoke("chat_reconnect");
    ASSERT_TRUE(server.wait_for_connections(i + 1)) << i;
    ASSERT_EQ(last_status(2 * i + 2), connected) << i;
  }
}

TEST_F(ChatLink, SignedOutStaysDisabledUntilASignInWakesIt) {
  state->session.lock_blocking()->token.reset();
  start();
  EXPECT_EQ(invoke("chat_connection_status").json, R"({"status":"disabled"})");
  // Signed out, a wake only repeats the check; nothing waits on the clock.
  invoke("chat_reconnect");
  EXPECT_EQ(clock.sleepers(), 0u);
  state->session.lock_blocking()->token = "T";
  hub->wake();
  EXPECT_EQ(last_status(2), connected);
  EXPECT_EQ(wait_events("chat-connection", 2)[0], R"({"status":"connecting"})");
  EXPECT_EQ(server.connections(), 1u);
}

TEST_F(ChatLink, RefusalsOfTheOwnStreamAndOfAThread) {
  hub->watch("c");
  start();
  ASSERT_EQ(last_status(2), connected);
  // A refused thread only drops the watch; the link stays.
  server.send(
      R"({"id":"thread-1","payload":[{"message":"no","extensions":{"reason":"INVITE_REQUIRED"}}],"type":"error"})");
  server.send(
      R"({"id":"own","payload":[{"message":"invite first","extensions":{"reason":"INVITE_REQUIRED"}}],"type":"error"})");
  EXPECT_EQ(last_status(3), R"({"status":"no_access"})");
  EXPECT_EQ(logs.find("chat thread watch refused").size(), 1u);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(ChatLink, UnexpectedFramesBeforeTheAckAndRefusedHandshakes) {
  test_support::WsServer refusing({.refuse_status = 403});
  env.set("TOLMEK__CHAT__API_URL", fmt::format("http://127.0.0.1:{}", refusing.port()));
  start();
  EXPECT_EQ(last_status(2), unauthenticated);

  test_support::WsServer chatty({.subprotocols = {"graphql-transport-ws"}, .scripted = true});
  chatty.reply("connection_init", R"({"type":"hello"})");
  env.set("TOLMEK__CHAT__API_URL", fmt::format("http://127.0.0.1:{}", chatty.port()));
  hub->wake();
  EXPECT_EQ(last_status(4), disconnected(R"(unexpected frame before ack: {\"type\":\"hello\"})"));
}

TEST(ChatHubStatus, OnlyARealChangeIsLoggedAndEmitted) {
  logging::LogCapture logs;
  shell::HeadlessShell app(shell::AppContext{});
  std::vector<std::string> emitted;
  app.set_emit_observer([&](const std::string& e, const std::string& p) { emitted.push_back(e + " " + p); });
  orvane::core::ShellEvents events(app);
  orvane::chat::ChatHub hub;
  EXPECT_EQ(hub.connection_status(), boundary::ChatConnectionStatus(boundary::ChatDisabled{}));
  hub.set_status(events, boundary::ChatDisabled{});
  hub.set_status(events, boundary::ChatConnecting{});
  hub.set_status(events, boundary::ChatConnecting{});
  hub.set_status(events, boundary::ChatDisconnected{"a"});
  hub.set_status(events, boundary::ChatDisconnected{"a"});
  hub.set_status(events, boundary::ChatDisconnected{"b"});
  EXPECT_EQ(emitted, (std::vector<std::string>{R"(chat-connection {"status":"connecting"})",
                                               R"(chat-connection {"status":"disconnected","detail":"a"})",
                                               R"(chat-connection {"status":"disconnected","detail":"b"})"}));
  EXPECT_EQ(logs.find("chat socket").size(), 1u);
  EXPECT_EQ(logs.find("chat socket lost").size(), 2u);
  EXPECT_FALSE(hub.watch(std::nullopt));
  EXPECT_TRUE(hub.watch("a"));
  EXPECT_FALSE(hub.watch("a"));
  hub.wake();
  hub.wake();
  EXPECT_TRUE(hub.take_wake());
  EXPECT_FALSE(hub.take_wake());
}

TEST(ChatLinkPieces, SocketUrlAndBackOff) {
  EXPECT_EQ(realtime::socket_url("https://chat.example/api"), "wss://chat.example/graphql");
  EXPECT_EQ(realtime::socket_url("http://127.0.0.1:8080/x/y?v=2"), "ws://127.0.0.1:8080/graphql?v=2");
  EXPECT_EQ(realtime::socket_url("ftp://chat.example"), std::nullopt);
  EXPECT_EQ(realtime::socket_url("chat"), std::nullopt);

  using Seconds = std::chrono::duration<double>;
  std::uint32_t attempt = 0;
  for (double base : {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 60.0, 60.0}) {
    const Seconds low = realtime::reconnect_delay(attempt, [] { return 0.8; });
    EXPECT_DOUBLE_EQ(low.count(), base * 0.8);
  }
  EXPECT_EQ(attempt, 8u);
  attempt = std::numeric_limits<std::uint32_t>::max();
  const Seconds high = realtime::reconnect_delay(attempt, [] { return 1.2; });
  EXPECT_EQ(attempt, std::numeric_limits<std::uint32_t>::max());
  EXPECT_DOUBLE_EQ(high.count(), 72.0);
  // The thread's own generator stays within 20 % of the base.
  attempt = 2;
  const Seconds drawn = realtime::reconnect_delay(attempt, {});
  EXPECT_GE(drawn.count(), 3.2);
  EXPECT_LT(drawn.count(), 4.8);
}

}  // namespace
