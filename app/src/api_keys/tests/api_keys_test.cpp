// The account's API keys against a loopback service, on the headless shell
// with a real credential store file.
#include "api_keys/api_keys.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>

#include "app-test-support/shell_fixture.hpp"
#include "auth/context.hpp"
#include "auth/events.hpp"
#include "kpm/cli_key.hpp"
#include "logging/capture.hpp"
#include "orvane-launcher-core/hardware.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/credential_store.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "shell/headless_shell.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace api_keys = orvane::api_keys;
namespace auth = orvane::auth;
namespace session_store = orvane_launcher_core::session;

// Saved by sign_in and expected again in the Authorization header, after "Bearer ".
constexpr std::string_view token = "ovs_keys-token-7";

// A key record as the service sends it, without the optional keys, and its page form.
constexpr std::string_view k1_reply =
    R"({"id":"k1","name":"ci","prefix":"ok_ab12","scopes":["kpm_read"],"status":"active","created_at":"2030-01-01T00:00:00Z"})";
// The page form spells out the three absent timestamps as null, so the page sees the same set of
// keys for every record.
constexpr std::string_view k1_page =
    R"({"id":"k1","name":"ci","prefix":"ok_ab12","scopes":["kpm_read"],"status":"active","created_at":"2030-01-01T00:00:00Z","expires_at":null,"last_used_at":null,"revoked_at":null})";

// Builds on the module fixture's fake service, state, runtime and log capture. Tests call sign_in,
// run a command to its end with block_on, then compare the outcome text, the requests sent, the
// events and the logs.
struct ApiKeys : app_test::ModuleFixture {
  // Unsets the switch, so a value in the developer's own environment cannot turn the kpm entry off
  // during a test.
  ApiKeys() { env.set("KPM_NO_KEYRING", std::nullopt); }

  // Made afresh for each call from the fixture's state, so the commands see the same session that
  // sign_in fills and signed_in reads.
  auth::AuthContext auth_context() {
    return {state->session,  state->api_endpoints,
            state->events(), *rt,
            *state->clock,   orvane_launcher_core::hardware::HardwareIdCache::process()};
  }

  // Writes the session to both the store and memory, because a sign-out is checked in both. A
  // failed ASSERT only leaves this helper, before the session in memory is set; the test itself
  // goes on.
  void sign_in() {
    auth::Session s;
    s.schema = 2;
    s.token = std::string(token);
    s.user_handle = "ada";
    ASSERT_TRUE(session_store::save(s));
    *state->session.lock_blocking() = s;
    // Drops events from earlier steps, so changes() reports only what the next command emits. The
    // lock guards emitted.
    std::lock_guard lock(m);
    emitted.clear();
  }
  bool signed_in() { return auth::is_signed_in(*state->session.lock_blocking()); }
  std::vector<std::string> changes() { return events("session-changed"); }

  // The whole outcome as one text: the page's JSON, or "error: " and the text.
  template <class T>
  static std::string outcome(const std::expected<T, std::string>& r) {
    // value() throws if the record cannot be written as JSON, so an encoding fault fails the test
    // instead of passing as an outcome.
    return r ? records::to_text(*r).value() : "error: " + r.error();
  }
  auto create(std::string name, std::vector<std::string> scopes, std::optional<std::string> expires_at = {}) {
    return rt->block_on(
        api_keys::create_api_key(auth_context(), std::move(name), std::move(scopes), std::move(expires_at)));
  }
  // Counts every GraphQL request since the test began; sign_in does not reset it.
  std::size_t calls() const { return svc.graphql_calls().size(); }
};

// Each case breaks one or more checks and expects the text of the earliest. The first breaks three
// at once, with a blank name, no scopes and no session, and still gets the name text.
TEST_F(ApiKeys, CreateChecksComeInOrderAndSendNothing) {
  struct Case {
    const char* name;
    std::string key_name;
    std::vector<std::string> scopes;
    std::optional<std::string> session_token;  // none: signed out
    std::string error;
  };
  const std::string t(token);
  const Case cases[] = {
      {"blank name beats everything", " \t ", {}, std::nullopt, "Give the key a name."},
      {"Unicode blanks are blank", "\u3000\u00A0\u2003", {"kpm_read"}, t, "Give the key a name."},
      {"empty scopes beat signed out", "ci", {}, std::nullopt, "Choose at least one scope."},
      {"signed out beats an unknown scope", "ci", {"kpm_read", "admin"}, std::nullopt, "Sign in to manage API keys."},
      {"an empty token is signed out", "ci", {"kpm_read"}, "", "Sign in to manage API keys."},
      {"unknown scope", "ci", {"kpm_read", "admin"}, t, "unknown API key scope `admin`"},
      {"capitals", "ci", {"KPM_READ"}, t, "unknown API key scope `KPM_READ`"},
      {"spaces count", "ci", {"kpm_publish "}, t, "unknown API key scope `kpm_publish `"},
  };
  // A reply is on hand so that a request sent by mistake would be answered and then show up in
  // calls().
  svc.reply_graphql("ApiKeysCreate", "{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    // Changes only the session in memory, and directly, so the change itself emits no event. none
    // and "" stand for two ways of being signed out.
    state->session.lock_blocking()->token = c.session_token;
    EXPECT_EQ(outcome(create(c.key_name, c.scopes)), "error: " + c.error);
    EXPECT_EQ(calls(), 0u);
    // Nobody is signed out by a refusal of the launcher's own.
    EXPECT_EQ(state->session.lock_blocking()->token, c.session_token);
    // Refusing a bad scope passes through map_error, which could report a session change; none may
    // appear here.
    EXPECT_TRUE(changes().empty());
  }
}

// The service answers each case with the same k1 record, so only the request bodies differ.
// Repeated scopes, their order and an odd expiry must arrive untouched.
TEST_F(ApiKeys, CreateSendsTheTrimmedNameAndScopesAsGiven) {
  sign_in();
  // Doubled braces are fmt's escape for one literal brace; the single {} takes the record.
  svc.reply_graphql(
      "ApiKeysCreate",
      fmt::format(R"({{"data":{{"apiKeys":{{"create":{{"key":"ok_ab12_full-secret","api_key":{}}}}}}}}})", k1_reply));
  struct Case {
    std::string key_name;
    std::vector<std::string> scopes;
    std::optional<std::string> expires_at;
    std::string variables;
  };
  const Case cases[] = {
      {"  my key\u3000",
       {"kpm_publish", "kpm_publish"},
       std::nullopt,
       R"({"name":"my key","scopes":["kpm_publish","kpm_publish"],"expires_at":null})"},
      {"ci",
       {"launcher_write", "kpm_read", "launcher_read"},
       "2030-01-01T00:00:00Z",
       R"({"name":"ci","scopes":["launcher_write","kpm_read","launcher_read"],"expires_at":"2030-01-01T00:00:00Z"})"},
      // The service judges the expiry, not the launcher.
      {"ci", {"kpm_read"}, " next tuesday ", R"({"name":"ci","scopes":["kpm_read"],"expires_at":" next tuesday "})"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.variables);
    EXPECT_EQ(outcome(create(c.key_name, c.scopes, c.expires_at)),
              fmt::format(R"({{"key":"ok_ab12_full-secret","api_key":{}}})", k1_page));
    // Calls add up over the loop, so case i must bring the total to i + 1, which is one request
    // per create.
    auto sent = svc.graphql_calls();
    ASSERT_EQ(sent.size(), i + 1);
    // Start and end are compared as text, which also fixes the order of the body's keys:
    // variables, query, operationName.
    EXPECT_TRUE(sent.back().body.starts_with(R"({"variables":)" + c.variables + R"(,"query":"mutation ApiKeysCreate()"))
        << sent.back().body;
    EXPECT_TRUE(sent.back().body.ends_with(R"(,"operationName":"ApiKeysCreate"})")) << sent.back().body;
    EXPECT_EQ(sent.back().authorization, "Bearer " + std::string(token));
  }
  auto created = logs.find("created an API key");
  ASSERT_EQ(created.size(), std::size(cases));
  EXPECT_EQ(created[0].level, logging::Level::info);
  EXPECT_EQ(created[0].target, api_keys::log_target);
  EXPECT_EQ(created[0].field("id"), "k1");
  // The logged scopes are those in the service's reply. The first case asked for kpm_publish
  // twice, yet the log shows kpm_read.
  EXPECT_EQ(created[0].field("scopes"), R"(["kpm_read"])");
  // The secret must be missing from messages and fields of all captured events, not just the
  // creation entry.
  for (const auto& e : logs.events()) {
    EXPECT_EQ(e.message.find("full-secret"), std::string::npos) << e.message;
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find("full-secret"), std::string::npos) << e.message << " " << k;
  }
}

TEST_F(ApiKeys, ListReplies) {
  sign_in();
  // Wraps a comma-joined run of records in the reply envelope; an empty text gives an empty list.
  const auto list = [](std::string_view records) {
    return fmt::format(R"({{"data":{{"apiKeys":{{"list":[{}]}}}}}})", records);
  };
  struct Case {
    const char* name;
    std::string reply;
    std::string outcome;
  };
  // The last case stops at the closing brace of k3, where prefix is known to be missing: 28
  // characters of envelope, 118 of k1, a comma and 69 of k3 make column 216.
  const Case cases[] = {
      {"empty", list(""), "[]"},
      {"unknown words pass through, nulls read as none, order kept",
       list(std::string(
                R"({"id":"k2","name":"old","prefix":"ok_zz","scopes":["kpm_read","admin_all"],"status":"suspended",)"
                R"("created_at":"c","expires_at":null,"last_used_at":"u","revoked_at":null},)") +
            std::string(k1_reply)),
       std::string(
           R"([{"id":"k2","name":"old","prefix":"ok_zz","scopes":["kpm_read","admin_all"],"status":"suspended",)"
           R"("created_at":"c","expires_at":null,"last_used_at":"u","revoked_at":null},)") +
           std::string(k1_page) + "]"},
      {"a record without prefix fails the whole list",
       list(std::string(k1_reply) + R"(,{"id":"k3","name":"n","scopes":[],"status":"active","created_at":"c"})"),
       "error: apiKeys.list: could not decode the response: missing field `prefix` at line 1 column 216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.reply_graphql("ApiKeysList", c.reply);
    EXPECT_EQ(outcome(rt->block_on(api_keys::list_api_keys(auth_context()))), c.outcome);
  }
  auto sent = svc.graphql_calls();
  ASSERT_EQ(sent.size(), std::size(cases));
  // In a raw string \n is a backslash and an n, which is how JSON carries the document's line
  // breaks. An operation without variables sends null.
  EXPECT_TRUE(sent[0].body.starts_with(R"({"variables":null,"query":"query ApiKeysList {\n  apiKeys {)"))
      << sent[0].body;
  // A reply that cannot be decoded is no reason to end the session.
  EXPECT_TRUE(signed_in());
}

// An empty id goes out as it is, and the reply still names k1. The logged id is therefore the
// service's, not the caller's.
TEST_F(ApiKeys, RevokeSendsTheIdAsGiven) {
  sign_in();
  svc.reply_graphql("ApiKeysRevoke", fmt::format(R"({{"data":{{"apiKeys":{{"revoke":{}}}}}}})", k1_reply));
  EXPECT_EQ(outcome(rt->block_on(api_keys::revoke_api_key(auth_context(), ""))), k1_page);
  auto sent = svc.graphql_calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].body.starts_with(R"({"variables":{"id":""},"query":"mutation ApiKeysRevoke()")) << sent[0].body;
  auto revoked = logs.find("revoked an API key");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].field("id"), "k1");

  // Signed out: nothing is sent.
  state->session.lock_blocking()->token.reset();
  EXPECT_EQ(outcome(rt->block_on(api_keys::revoke_api_key(auth_context(), "k1"))),
            "error: Sign in to manage API keys.");
  // Still the one call from before, so the signed-out attempt never reached the service.
  EXPECT_EQ(calls(), 1u);
}

// Runs each failure through all three commands, as they share the same error mapping. A lost
// session must clear memory and store and emit one event; other failures must change nothing.
TEST_F(ApiKeys, ServiceErrorsSignOutOnlyWhenTheSessionIsGone) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string text;
    std::optional<std::string> reason;  // of the sign-out, none when signed in after
  };
  // GraphQL errors arrive with status 200 and are told apart by code and reason, while "banned by
  // status" relies on a 403 with a plain text body. A FORBIDDEN without a known reason keeps the
  // user signed in.
  const Case cases[] = {
      {"unauthenticated", R"({"errors":[{"message":"no","extensions":{"code":"UNAUTHENTICATED"}}]})", 200,
       "The session is no longer valid", "expired"},
      {"account deleted",
       R"({"errors":[{"message":"no","extensions":{"code":"FORBIDDEN","reason":"account_deleted"}}]})", 200,
       "This account is not allowed to use the API (account_deleted)", "banned"},
      {"banned by status", "account_banned", 403, "This account is not allowed to use the API (account_banned)",
       "banned"},
      {"plain forbidden", R"({"errors":[{"message":"no","extensions":{"code":"FORBIDDEN"}}]})", 200,
       "This account is not allowed to use the API (forbidden)", std::nullopt},
      {"unavailable", "", 503, "Could not reach the launcher API: 503 Service Unavailable: ", std::nullopt},
      {"rejected", R"({"errors":[{"message":"name taken","extensions":{"code":"BAD_USER_INPUT"}}]})", 200, "name taken",
       std::nullopt},
  };
  using Command = std::function<std::string()>;
  const std::pair<const char*, Command> commands[] = {
      {"list", [&] { return outcome(rt->block_on(api_keys::list_api_keys(auth_context()))); }},
      {"create", [&] { return outcome(create("ci", {"kpm_read"})); }},
      {"revoke", [&] { return outcome(rt->block_on(api_keys::revoke_api_key(auth_context(), "k1"))); }},
  };
  for (const auto& c : cases) {
    // All three operations get the same reply, so the expected text does not depend on the command
    // being run.
    for (const char* op : {"ApiKeysList", "ApiKeysCreate", "ApiKeysRevoke"}) svc.reply_graphql(op, c.body, c.status);
    for (const auto& [command, run] : commands) {
      SCOPED_TRACE(fmt::format("{}: {}", command, c.name));
      // Needed for every run, since the one before may have signed the user out.
      sign_in();
      EXPECT_EQ(run(), "error: " + c.text);
      EXPECT_EQ(signed_in(), !c.reason);
      // Loads the session from the store again; clearing only memory would bring the user back at
      // the next start.
      EXPECT_EQ(session_store::is_signed_in(session_store::load()), !c.reason) << "the stored entry";
      auto changed = changes();
      ASSERT_EQ(changed.size(), c.reason ? 1u : 0u);
      if (c.reason) {
        EXPECT_EQ(changed[0], fmt::format(R"({{"session":{{"authenticated":false,"user_handle":null}},"reason":"{}"}})",
                                          *c.reason));
      }
    }
  }
}

// The package manager's entry, read past the switch.
std::optional<std::string> stored_cli_key() {
  // Goes straight to the credential store and not through kpm::cli_key_entry, so it works while
  // KPM_NO_KEYRING is set. A failed read counts as no key.
  auto r = platform::open_credential_store()->read({"kpm", "api_key"});
  return r ? std::optional(*r) : std::nullopt;
}

// Covers trimming, the reported prefix and the switch. The prefix is at most eight characters:
// nine é give eight, which is 16 bytes, and "abc" is shown whole.
TEST_F(ApiKeys, StoreCliKey) {
  struct Case {
    const char* name;
    std::optional<std::string> no_keyring;
    std::string key;
    std::string outcome;
    std::string stored;
  };
  const std::string untouched = "previous-key";
  const Case cases[] = {
      {"twelve letters between blanks", std::nullopt, "  abcdefghijkl \n", R"({"stored":true,"prefix":"abcdefgh"})",
       "abcdefghijkl"},
      {"short key", std::nullopt, "abc", R"({"stored":true,"prefix":"abc"})", "abc"},
      {"characters, not bytes; Unicode blanks", std::nullopt, "\u00A0ééééééééé\u3000",
       R"({"stored":true,"prefix":"éééééééé"})", "ééééééééé"},
      {"blank", std::nullopt, " \t\u2003 ", "error: The key is empty.", untouched},
      {"switched off", "1", "abcdefghij", "error: KPM_NO_KEYRING is set, so the OS keyring is not used", untouched},
      {"zero is not off", "0", "abcdefghij", R"({"stored":true,"prefix":"abcdefgh"})", "abcdefghij"},
      {"empty is not off", "", "abcdefghij", R"({"stored":true,"prefix":"abcdefgh"})", "abcdefghij"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a known key in place before each case, so a refused call can be seen to leave it alone.
    ASSERT_TRUE(platform::open_credential_store()->write({"kpm", "api_key"}, untouched));
    env.set("KPM_NO_KEYRING", c.no_keyring);
    // Captured logs pile up over the cases, so the count is taken before the call and only the
    // difference is checked.
    const std::size_t logged = logs.find("stored an API key for kpm in the OS keyring").size();
    EXPECT_EQ(outcome(api_keys::store_kpm_cli_key(c.key)), c.outcome);
    EXPECT_EQ(stored_cli_key(), c.stored);
    EXPECT_EQ(logs.find("stored an API key for kpm in the OS keyring").size() - logged,
              c.outcome.starts_with("{") ? 1u : 0u);
  }
  for (const auto& e : logs.events()) EXPECT_EQ(e.message.find("abcdefgh"), std::string::npos) << e.message;

  // The status reads the same entry and trims the same way.
  env.set("KPM_NO_KEYRING", std::nullopt);
  // An entry of nothing but Unicode blanks counts as no key.
  ASSERT_TRUE(platform::open_credential_store()->write({"kpm", "api_key"}, "\u2003\u3000"));
  EXPECT_EQ(orvane::kpm::cli_key_status(), std::nullopt);
  // Trimming only decides whether a key is there; the text comes back with its blanks.
  ASSERT_TRUE(platform::open_credential_store()->write({"kpm", "api_key"}, " k "));
  EXPECT_EQ(orvane::kpm::cli_key_status(), " k ");
  // "yes" turns the entry off just as "1" does, while the cases above show that "0" and an empty
  // value do not.
  env.set("KPM_NO_KEYRING", "yes");
  EXPECT_EQ(orvane::kpm::cli_key_status(), std::nullopt);
}

TEST_F(ApiKeys, StoreRefusedByTheKeyring) {
  // A store file it cannot read is never overwritten.
  const auto file = platform::credential_file_path(orvane_launcher_core::paths::user_data_dir());
  // The folder may not exist yet, and opening an ofstream does not create it.
  std::filesystem::create_directories(file.parent_path());
  const std::string broken = "{\"entries\": [";
  // The temporary stream closes at the end of this statement, so the cut-off JSON is on disk
  // before the store opens the file.
  std::ofstream(file) << broken;
  auto r = api_keys::store_kpm_cli_key("abcdefghij");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("The OS keyring refused the key: credential store error: ")) << r.error();
  // The file must hold the same bytes as before. Starting over with an empty store would lose
  // every other entry in it.
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
  // The success entry is logged only after the write, so a refused key leaves no trace of having
  // been stored.
  EXPECT_TRUE(logs.find("stored an API key for kpm in the OS keyring").empty());
}

}  // namespace
