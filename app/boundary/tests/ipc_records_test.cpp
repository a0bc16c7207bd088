/*
 * Covers the records exchanged over the launcher's IPC: parameters coming in, results going out
 * and the errors for minting a session. Parameters arrive as a pointer to a parsed value, or null
 * when there are none; two of the readers fall back to defaults on bad input, while the chat
 * target reports an error. Results pass through ipc_result, which gives a value with sorted keys
 * or an error, and wire turns either into text to compare.
 */
#include "boundary/ipc_records.hpp"

#include <gtest/gtest.h>

namespace {

// Stands for the package manager's PackageUpdate: the same keys, declared in its order.
struct Update {
  // The order of the members matters: the report test fills this struct by place.
  std::string name;
  std::optional<std::string> installed;
  std::optional<std::string> wanted;
  std::optional<std::string> latest;
};

}  // namespace

// A specialization of a template in records cannot be declared inside the unnamed namespace, so
// that namespace is closed around it. It also has to come before the first use of the codec for
// Update.
template <>
struct records::Codec<Update> : records::Record<Update> {
  static constexpr std::string_view name = "PackageUpdate";
  // The keys are listed in declaration order here, while the results test expects installed,
  // latest, name, wanted, so the sorting is not done by this list.
  static constexpr auto fields = std::tuple(field<&Update::name>("name"), field<&Update::installed>("installed"),
                                            field<&Update::wanted>("wanted"), field<&Update::latest>("latest"));
};

namespace {

// A failed result becomes text starting with "error: ", so good and bad results can be compared in
// the same way.
std::string wire(const std::expected<records::Value, records::Error>& v) {
  if (!v) return "error: " + v.error().message();
  records::Writer w;
  w.value(*v);
  return w.text();
}

records::Value json(std::string_view text) { return records::parse(text).value(); }

TEST(IpcRecords, GetTokenParamsAreLenient) {
  const std::pair<const char*, bool> cases[] = {
      {"null", false},
      {"[]", false},
      {"{}", false},
      {R"({"rejected":true})", true},
      {"[true]", true},
      {R"({"rejected":"yes"})", false},
      {R"({"rejected":null})", false},
      {"[true,true]", false},
      {R"({"other":1,"rejected":true})", true},
  };
  // A call without parameters is not an error and reads as not rejected.
  EXPECT_FALSE(boundary::read_get_token_params(nullptr).rejected);
  for (const auto& [params, rejected] : cases) {
    // The reader takes a pointer, so the parsed value needs a name that lives through the call.
    auto v = json(params);
    // Input that does not fit gives false and no error: a string or null for the flag, or an array
    // with one element too many, even though its first element is true.
    EXPECT_EQ(boundary::read_get_token_params(&v).rejected, rejected) << params;
  }
}

TEST(IpcRecords, RequestAccessParamsAreLenient) {
  auto full = json(R"({"purpose":"publish","client":{"name":"Builder","version":"2.1"},"project":{"path":"C:\\W"}})");
  // The path is escaped once for JSON in the raw string and once for C++ in the expected value;
  // both stand for C:\W.
  EXPECT_EQ(boundary::read_request_access_params(&full),
            (boundary::RequestAccessParams{"publish", boundary::ClientInfo{"Builder", "2.1"},
                                           boundary::ProjectInfo{"C:\\W", {}}}));
  // Arrays may stop early at both levels: the project and the client's version are simply absent.
  auto array = json(R"(["why",["Tool"]])");
  EXPECT_EQ(boundary::read_request_access_params(&array),
            (boundary::RequestAccessParams{"why", boundary::ClientInfo{"Tool", {}}, {}}));
  for (const char* bad : {R"("just text")", "5", R"({"purpose":5,"client":{"name":"x"}})", R"({"client":"x"})"}) {
    auto v = json(bad);
    // One bad member discards the whole record. With the purpose 5, the well-formed client next to
    // it is dropped as well.
    EXPECT_EQ(boundary::read_request_access_params(&v), boundary::RequestAccessParams{}) << bad;
  }
}

TEST(IpcRecords, ChatTarget) {
  EXPECT_EQ(boundary::read_chat_target(nullptr).value(), boundary::ChatTarget{});
  // An explicit null counts as not given, so it does not reappear when the target is written.
  auto user = json(R"({"userId":"u1","conversationId":null})");
  auto target = boundary::read_chat_target(&user);
  ASSERT_TRUE(target);
  // The chat-open payload keeps only the key that was given.
  EXPECT_EQ(records::to_text(*target).value(), R"({"userId":"u1"})");
  EXPECT_EQ(records::to_text(boundary::ChatTarget{"c1", "u1"}).value(), R"({"conversationId":"c1","userId":"u1"})");
  // With one element, only the first place is filled, and that is the conversation.
  auto conversation = json(R"(["c1"])");
  EXPECT_EQ(boundary::read_chat_target(&conversation).value(), (boundary::ChatTarget{"c1", {}}));

  // Unlike the two lenient readers above, this one hands the error back. The messages have no line
  // and column because the input was parsed beforehand.
  const std::pair<const char*, const char*> bad[] = {
      {"5", "invalid type: integer `5`, expected struct ChatTarget"},
      {R"({"userId":7})", "invalid type: integer `7`, expected a string"},
      {R"(["c","u","x"])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& [params, message] : bad) {
    auto v = json(params);
    auto r = boundary::read_chat_target(&v);
    ASSERT_FALSE(r) << params;
    EXPECT_EQ(r.error().message(), message);
  }
}

TEST(IpcRecords, ResultsComeOutSorted) {
  EXPECT_EQ(wire(boundary::ipc_result(boundary::GetTokenResult{"tok", 1767225600})),
            R"({"credential":"tok","expiresAt":1767225600})");
  // A result built without arguments already says that access was granted; the same holds for
  // opened below.
  EXPECT_EQ(wire(boundary::ipc_result(boundary::RequestAccessResult{})), R"({"granted":true})");
  EXPECT_EQ(wire(boundary::ipc_result(boundary::ChatOpenResult{})), R"({"opened":true})");

  // The path is the first member but comes out after problems, since the keys are sorted. Inside a
  // package, requested likewise moves ahead of version.
  boundary::ProjectStatusResult status{
      "C:\\W", {}, true, false, {{"com.a", "1.0.0", "^1.0.0"}, {"com.b", {}, ">=2"}}, {"com.c is missing"}};
  EXPECT_EQ(
      wire(boundary::ipc_result(status)),
      R"({"managed":true,"needsMigration":false,"packages":[{"name":"com.a","requested":"^1.0.0","version":"1.0.0"},)"
      R"({"name":"com.b","requested":">=2","version":null}],"problems":["com.c is missing"],"projectPath":"C:\\W","unityVersion":null})");
  boundary::ProjectStatusResult unmanaged{"C:\\V", "2022.3.22f1", false, true, {}, {}};
  EXPECT_EQ(
      wire(boundary::ipc_result(unmanaged)),
      R"({"managed":false,"needsMigration":true,"packages":[],"problems":[],"projectPath":"C:\\V","unityVersion":"2022.3.22f1"})");

  boundary::UpdatesReportOf<Update> report{"C:\\W", {{"com.a", "1.0.0", "1.2.0", "2.0.0"}}, "2026-12-01T10:00:00Z"};
  EXPECT_EQ(
      wire(boundary::ipc_result(report)),
      R"({"checkedAt":"2026-12-01T10:00:00Z","projectPath":"C:\\W","updates":[{"installed":"1.0.0","latest":"2.0.0","name":"com.a","wanted":"1.2.0"}]})");
  // The byte 0xFF cannot occur in UTF-8, so the result becomes an error and no partly written
  // record comes out.
  EXPECT_EQ(wire(boundary::ipc_result(boundary::ProjectStatusResult{"/p/\xff", {}, false, false, {}, {}})),
            "error: path contains invalid UTF-8 characters");
  // An absent time is written as null here, whereas the chat target leaves an absent key out.
  EXPECT_EQ(wire(boundary::ipc_result(boundary::UpdatesReportOf<Update>{"C:\\W", {}, {}})),
            R"({"checkedAt":null,"projectPath":"C:\\W","updates":[]})");
}

TEST(IpcRecords, MintErrorTextsAndCodes) {
  using E = boundary::MintError;
  struct Case {
    E error;
    std::int32_t code;
    const char* message;
  };
  // The first three errors have fixed texts. The last two append the detail they were given after
  // a colon, and the detail may contain a colon of its own.
  const Case cases[] = {
      {E::no_session(), 1001, "launcher has no session"},
      {E::session_invalid(), 1003, "the launcher's session is no longer valid"},
      {E::not_allowed(), 1004, "this account is not allowed to sign in"},
      {E::unreachable("timed out"), 1005, "could not reach the api to mint a session for this client: timed out"},
      {E::refused("rejected: quota"), -32603, "the api refused to mint a session for this client: rejected: quota"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
  }
}

}  // namespace
