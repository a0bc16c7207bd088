// Reading frames into requests, the error replies and their message rule,
// hello, and the small target records.
#include "orvane-ipc/session/frames.hpp"

#include <gtest/gtest.h>

#include "logging/capture.hpp"
#include "orvane-ipc/targets.hpp"
#include "records/records.hpp"

namespace {

using orvane_ipc::CallTarget;
using orvane_ipc::ChatTarget;
using orvane_ipc::ErrorObject;
using orvane_ipc::InstanceTarget;
using orvane_ipc::Response;
using orvane_ipc::session::NoAnswer;
using orvane_ipc::session::Reply;
using orvane_ipc::session::Request;
using orvane_ipc::session::handle_hello;
using orvane_ipc::session::parse_incoming;
using orvane_ipc::session::protocol_major;
using orvane_ipc::session::unknown_method_reply;
using orvane_ipc::session::write_response;

// Folds the three outcomes of parse_incoming into one string, so a table row can compare any of
// them. The two bracketed words cannot be mistaken for a reply, since the replies expected here
// start with a brace.
std::string reply_of(std::string_view frame) {
  auto r = parse_incoming(frame);
  if (auto* reply = std::get_if<Reply>(&r)) return reply->text;
  if (std::holds_alternative<NoAnswer>(r)) return "(none)";
  return "(request)";
}

// Both id and message are pasted in as raw JSON. A string id must therefore arrive with its
// quotes, as in "a b", and quotes inside a message must already be escaped.
std::string error_text(std::string_view id, int code, std::string_view message) {
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) + R"(,"error":{"code":)" + std::to_string(code) +
         R"(,"message":")" + std::string(message) + R"("}})";
}

// The id in each expected reply shows how far reading got. It is null until the id itself has been
// accepted, and the refusals after that point echo it.
TEST(Frames, RefusalsInTheOrderTheyAreTested) {
  logging::LogCapture logs;
  struct Case {
    const char* frame;
    std::string reply;
    const char* log;  // the debug line, or "" for none
  };
  // Several rows carry more than a plain defect. `{} x` is a whole object with text behind it and
  // is still refused as bad JSON. The row with method 5 has a usable id 1, yet is answered with
  // null, while a missing or null method is answered with id 1. A request without an id gets no
  // reply at all.
  const Case cases[] = {
      {"{\"jsonrpc\":", error_text("null", -32700, "Parse error: invalid json"), "ipc frame was not json"},
      {"{} x", error_text("null", -32700, "Parse error: invalid json"), "ipc frame was not json"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"session/hello"}])",
       error_text("null", -32600, "Invalid Request: batches are not supported"), "ipc frame was not a request object"},
      {"5", error_text("null", -32600, "Invalid Request: frame is not a JSON object"),
       "ipc frame was not a request object"},
      // The version is tested before the id is read.
      {R"({"jsonrpc":"1.0","id":1,"method":"m"})",
       error_text("null", -32600, R"(Invalid Request: jsonrpc must be the string \"2.0\")"),
       "ipc frame is not JSON-RPC 2.0"},
      {R"({"id":1,"method":"m"})", error_text("null", -32600, R"(Invalid Request: jsonrpc must be the string \"2.0\")"),
       "ipc frame is not JSON-RPC 2.0"},
      {R"({"jsonrpc":"2.0","id":1,"method":5})",
       error_text("null", -32600, "Invalid Request: invalid type: integer `5`, expected a string"),
       "ipc frame was not a readable message"},
      {R"({"jsonrpc":"2.0","method":"session/hello"})", "(none)", "ipc notification from client, ignored"},
      {R"({"jsonrpc":"2.0","id":true,"method":"m"})",
       error_text("null", -32600, "Invalid Request: id must be a string, a number, or null"),
       "ipc request id was not a string, number, or null"},
      {R"({"jsonrpc":"2.0","id":1})", error_text("1", -32600, "Invalid Request: missing method"), ""},
      {R"({"jsonrpc":"2.0","id":1,"method":null})", error_text("1", -32600, "Invalid Request: missing method"), ""},
      {R"({"jsonrpc":"2.0","id":"a b","method":"m","params":5})",
       error_text(R"("a b")", -32602, "Invalid params: params must be an array or an object"),
       "ipc request params were not structured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    // One capture serves all rows, so the count before the call is the baseline for what this row
    // adds.
    const auto before = logs.events().size();
    EXPECT_EQ(reply_of(std::string(c.frame) + "\n"), c.reply);
    const auto events = logs.events();
    // An empty string starts with its terminating zero, so this is false for the rows that expect
    // no log line.
    if (*c.log) {
      // Exactly one new event is required before back() is read; otherwise back() could show the
      // line of an earlier row. A failure here ends the whole test, not just the row.
      ASSERT_EQ(events.size(), before + 1);
      EXPECT_EQ(events.back().message, c.log);
      EXPECT_EQ(events.back().level, logging::Level::debug);
    } else {
      EXPECT_EQ(events.size(), before);
    }
  }
}

// An id that is present but null still makes a request and has to be answered, unlike an absent
// id, which makes a notification.
TEST(Frames, RequestsKeepTheirIdAsRead) {
  // The frame also ends in CRLF and carries an unknown member "x"; neither may cause a refusal.
  auto r = parse_incoming("{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"chat/open\",\"params\":null,\"x\":1}\r\n");
  auto* req = std::get_if<Request>(&r);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->method, "chat/open");
  EXPECT_TRUE(req->id.is_null());
  EXPECT_FALSE(req->params.has_value()) << "null params are no params";

  // The echo keeps the value and not the spelling: 1e2 is read as a floating-point number and
  // written back as 100.0, while 7 stays an integer.
  const std::pair<const char*, const char*> ids[] = {
      {"7", "7"}, {"-3", "-3"}, {"1.5", "1.5"}, {"1e2", "100.0"}, {R"("x-1")", R"("x-1")"}};
  for (const auto& [sent, echoed] : ids) {
    // The id stands last here, after method and params, so its place in the object must not
    // matter.
    auto in = parse_incoming(std::string(R"({"jsonrpc":"2.0","method":"m","params":[],"id":)") + sent + "}");
    ASSERT_TRUE(std::holds_alternative<Request>(in)) << sent;
    EXPECT_EQ(unknown_method_reply(std::get<Request>(in).id, "m"),
              std::string(R"({"jsonrpc":"2.0","id":)") + echoed +
                  R"(,"error":{"code":-32601,"message":"Method not found: m"}})");
  }
}

TEST(Frames, NestingUpTo128Levels) {
  // The outer object is itself one level, so n levels need n - 1 arrays inside it: nested(128)
  // holds 127. n must be at least 1, because a negative count would turn into a huge string
  // length.
  auto nested = [](int n) {
    return R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + std::string(n - 1, '[') + std::string(n - 1, ']') +
           "}\n";
  };
  EXPECT_TRUE(std::holds_alternative<Request>(parse_incoming(nested(128))));
  // One level too many fails in the JSON parse itself, before any id is known, hence the null id
  // although the frame says 1.
  EXPECT_EQ(reply_of(nested(129)), error_text("null", -32700, "Parse error: invalid json"));
}

// The code picks a prefix and the detail follows after a colon; an empty detail leaves the prefix
// alone. The rows take both ends of the server error range, -32000 and -32099, and the codes next
// to it, -31999 and -32100. Those have no prefix, so the detail stands alone, or the word "error"
// if there is none.
TEST(Frames, MessageRule) {
  const std::tuple<int, const char*, const char*> cases[] = {
      {-32700, "", "Parse error"},
      {-32600, "missing method", "Invalid Request: missing method"},
      {-32601, "m", "Method not found: m"},
      {-32602, "x", "Invalid params: x"},
      {-32603, "", "Internal error"},
      {-32000, "busy", "Server error: busy"},
      {-32099, "", "Server error"},
      {-32100, "d", "d"},
      {-31999, "", "error"},
      {1006, "access not granted", "access not granted"},
      {1007, "", "error"},
  };
  for (const auto& [code, detail, message] : cases) EXPECT_EQ(ErrorObject::standard(code, detail), message) << code;
}

TEST(Frames, HelloAnswersTheSameWhateverTheClientStates) {
  logging::LogCapture logs;
  // The comparison is on the exact text, so a change to the method list, its order or the protocol
  // version must be made here too. The id 1 matches the one passed to handle_hello below.
  const std::string result = R"({"jsonrpc":"2.0","id":1,"result":{"methods":["session/hello","session/getToken",)"
                             R"("session/requestAccess","kpm/projectStatus","kpm/checkUpdates","chat/open"],)"
                             R"("protocol":"1.7.0"}})";
  auto params = [](const char* json) { return std::optional<records::Value>(records::parse(json).value()); };
  struct Case {
    std::optional<records::Value> params;
    const char* log;
    logging::Level level;
  };
  // A protocol that is a number or null counts as not stated, and so does an array of two
  // elements. An array of one string is read as the version. "v1" is stated but has no readable
  // major, so it is treated like the incompatible 2.0.0 and logged as a warning.
  const Case cases[] = {
      {std::nullopt, "ipc hello with no stated version", logging::Level::info},
      {params(R"({"protocol":1})"), "ipc hello with no stated version", logging::Level::info},
      {params(R"({"protocol":null})"), "ipc hello with no stated version", logging::Level::info},
      {params(R"(["1.2.0","x"])"), "ipc hello with no stated version", logging::Level::info},
      {params(R"({"protocol":"1.9.3"})"), "ipc hello", logging::Level::info},
      {params(R"(["+1"])"), "ipc hello", logging::Level::info},
      {params(R"({"protocol":"2.0.0"})"), "ipc hello: incompatible protocol major; the client will fall back",
       logging::Level::warn},
      {params(R"({"protocol":"v1"})"), "ipc hello: incompatible protocol major; the client will fall back",
       logging::Level::warn},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(handle_hello(records::Value(1), c.params), result);
    const auto events = logs.events();
    // back() on an empty vector is undefined, so the test must stop here if nothing was logged.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().message, c.log);
    EXPECT_EQ(events.back().level, c.level);
  }
}

// The major is the text before the first dot, read as an unsigned 32-bit number with one optional
// plus sign. 4294967295 is the largest that fits; 4294967296 gives no value instead of wrapping to
// 0. Blanks, a minus sign or an empty part give none either.
TEST(Frames, ProtocolMajor) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"1.7.0", 1},
      {"2", 2},
      {"+1.9", 1},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"v1.0", std::nullopt},
      {"4294967295.1", 4294967295u},
      {"4294967296", std::nullopt},
      {"1 .0", std::nullopt},
      {".5", std::nullopt},
  };
  for (const auto& [text, major] : cases) EXPECT_EQ(protocol_major(text), major) << text;
}

TEST(Frames, AResponseJsonCannotCarryFallsBackToAFixedAnswer) {
  logging::LogCapture logs;
  // The byte 0xff never occurs in valid UTF-8, so a result holding it cannot be written as JSON.
  const records::Value bad(std::string("\xff"));
  // The fallback reply keeps the id where it can: "req-7" and 12 come back, but "req 7", with a
  // blank in it, is replaced by null.
  const std::pair<records::Value, const char*> cases[] = {
      {records::Value("req-7"), R"("req-7")"},
      {records::Value("req 7"), "null"},
      {records::Value(12), "12"},
      {records::Value(), "null"},
  };
  for (const auto& [id, written] : cases) {
    EXPECT_EQ(
        write_response(Response::success(id, bad)),
        std::string(R"({"jsonrpc":"2.0","id":)") + written + R"(,"error":{"code":-32603,"message":"Internal error"}})");
  }
  // One log line for each of the four rows above.
  EXPECT_EQ(logs.find("failed to serialise ipc response").size(), 4u);
}

TEST(Targets, Validation) {
  using O = std::optional<std::string>;
  // A blank string counts as unset, and the ideographic space U+3000 counts as blank. So "c1" with
  // a blank user is valid, while a blank conversation alone is the same as giving neither.
  const std::tuple<O, O, std::optional<std::string_view>> chats[] = {
      {"c1", std::nullopt, std::nullopt},
      {"c1", " \u3000", std::nullopt},
      {std::nullopt, "u1", std::nullopt},
      {" ", std::nullopt, "set conversationId or userId"},
      {std::nullopt, std::nullopt, "set conversationId or userId"},
      {"c1", "u1", "set conversationId or userId, not both"},
  };
  for (const auto& [conversation, user, broken] : chats)
    EXPECT_EQ(ChatTarget::validate(ChatTarget{conversation, user}), broken);

  // validate returns no value for a good target and the message for a bad one. The second field
  // may be absent, but giving it does not make up for a blank instance id.
  EXPECT_EQ(InstanceTarget::validate({"wrld_1", std::nullopt}), std::nullopt);
  EXPECT_EQ(InstanceTarget::validate({" \t", "Home"}), "set instanceId");

  // A call id is decimal digits only: 20 of them pass, 21 do not, and a leading blank is refused,
  // not trimmed.
  const std::pair<const char*, bool> calls[] = {
      {"0", true},   {"12345678901234567890", true}, {"123456789012345678901", false}, {"", false}, {"12a", false},
      {" 1", false},
  };
  // A value here means a complaint, so it must be present exactly when the row is not ok.
  for (const auto& [id, ok] : calls) EXPECT_EQ(CallTarget::validate({id}).has_value(), !ok) << id;
  EXPECT_EQ(CallTarget::validate({""}), "set callId to a call id");
}

}  // namespace
