/*
 * Checks how the launcher's session record is stored, read back, migrated and cleared through a
 * credential store. A Session goes out through save() as JSON under entry_key() and comes back
 * through load(), which answers with a default Session when the entry is absent or unreadable. The
 * account half of that key follows a base URL held for the process, so set_api_base_url() decides
 * which entry later calls touch. Migration changes the record in memory and reaches the store once
 * save() follows.
 */
#include "orvane-launcher-core/session.hpp"

#include <gtest/gtest.h>

#include "platform/credential_store.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace session = orvane_launcher_core::session;
using session::ChildToken;
using session::Session;

// Every test runs in its own process, so the account slot starts empty.
struct SessionStore : ::testing::Test {
  test_support::TempEnv env;
  test_support::TempDir dir;
  // Declared after dir because members are built in this order: the store needs the folder's path,
  // and it is destroyed before the folder is.
  std::unique_ptr<platform::CredentialStore> store = platform::open_file_store(dir.path());

  // ASSERT_TRUE returns from put() alone, so a failed write marks the test as failed but the
  // caller still runs on.
  void put(std::string_view json) { ASSERT_TRUE(store->write(session::entry_key(), json)); }
  // A read error of either kind becomes nullopt, so a missing entry and a store that refused the
  // call look the same here.
  std::optional<std::string> stored() {
    auto s = store->read(session::entry_key());
    return s ? std::optional(*s) : std::nullopt;
  }
};

TEST_F(SessionStore, UnsetSlotUsesThePlainAccount) {
  EXPECT_EQ(session::account_name(), "orvane-session");
  EXPECT_EQ(session::entry_key().service, "com.orvane.launcher");
  Session s;
  s.schema = 2;
  s.token = "ovs_abc";
  ASSERT_TRUE(session::save(*store, s));
  // The key is spelled out instead of taken from entry_key(), so a changed name fails here even
  // while save() and load() still agree with each other.
  EXPECT_TRUE(store->read({"com.orvane.launcher", "orvane-session"}));
  EXPECT_EQ(session::load(*store), s);
}

TEST(SessionAccount, NamePerBaseUrl) {
  // Trailing slashes are dropped and the rest must equal the default URL byte for byte. Three
  // slashes still give the plain name, the capitals in API make a separate account, and an empty
  // URL leaves a bare @ at the end.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://api.tolmek.example", "orvane-session"},
      {"https://api.tolmek.example///", "orvane-session"},
      {"https://API.tolmek.example/", "orvane-session@https://API.tolmek.example"},
      {"http://127.0.0.1:8080/", "orvane-session@http://127.0.0.1:8080"},
      {"", "orvane-session@"},
  };
  for (auto [url, account] : cases) EXPECT_EQ(session::account_for_base_url(url), account) << url;
  session::set_api_base_url("http://127.0.0.1:9/");
  EXPECT_EQ(session::account_name(), "orvane-session@http://127.0.0.1:9");
  // Setting the default URL explicitly gives the same name as never setting one, so an existing
  // plain entry is found again.
  session::set_api_base_url("https://api.tolmek.example/");
  EXPECT_EQ(session::account_name(), "orvane-session");
}

TEST_F(SessionStore, StoredFormIsExact) {
  Session out;
  out.schema = 2;
  ASSERT_TRUE(session::save(*store, out));
  EXPECT_EQ(stored(),
            R"({"schema":2,"token":null,"expires_at":null,"user_handle":null,"children":{},"registered":false})");

  Session in;
  in.schema = 2;
  in.token = "ovs_t";
  in.expires_at = -5;
  in.user_handle = "ada";
  // Inserted as b then B, but written as B then b: children are ordered by key bytes, not by
  // insertion. The initializer runs token, expiry, minting time, so 20 is expires_at and 10 is
  // minted_at.
  in.set_child("b", ChildToken{"c2", 20, 10});
  in.set_child("B", ChildToken{"c1", 2, 1});
  in.registered = true;
  EXPECT_EQ(
      session::to_stored_json(in),
      R"({"schema":2,"token":"ovs_t","expires_at":-5,"user_handle":"ada","children":{"B":{"token":"c1","expires_at":2,)"
      R"("minted_at":1},"b":{"token":"c2","expires_at":20,"minted_at":10}},"registered":true})");
  ASSERT_TRUE(session::save(*store, in));
  EXPECT_EQ(session::load(*store), in);
  EXPECT_EQ(in.child("b"), (ChildToken{"c2", 20, 10}));
  EXPECT_FALSE(in.child("c"));
}

TEST_F(SessionStore, ReadingIsLenientButStrictOnRepeatsAndChildren) {
  struct Case {
    const char* json;
    std::optional<Session> expected;  // none: unreadable, loads as the default
  };
  Session partial;
  partial.token = "ovs_x";
  const Case cases[] = {
      {R"({"token":"ovs_x","extra":[1,{"a":2}]})", partial},
      {"{}", Session{}},
      {R"({"token":"a","token":"b"})", std::nullopt},
      {R"({"schema":2,"children":{"k":{"token":"c","expires_at":1}}})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    put(c.json);
    EXPECT_EQ(session::load(*store), c.expected.value_or(Session{}));
    // load() gives the same default for {} and for unreadable text; from_stored_json() is what
    // tells the two apart.
    EXPECT_EQ(session::from_stored_json(c.json).has_value(), c.expected.has_value());
    EXPECT_EQ(stored(), c.json);  // an unreadable entry stays until the next save
  }
}

TEST_F(SessionStore, NothingStoredIsTheDefaultAndClearingIsIdempotent) {
  EXPECT_EQ(session::load(*store), Session{});
  // Clearing an empty slot succeeds, although the store's own remove() reports NotFound for a key
  // that holds nothing.
  EXPECT_TRUE(session::clear(*store));
  Session s;
  s.schema = 2;
  s.token = "ovs_t";
  ASSERT_TRUE(session::save(*store, s));
  EXPECT_TRUE(session::clear(*store));
  EXPECT_FALSE(stored());
  EXPECT_EQ(session::load(*store), Session{});
}

TEST_F(SessionStore, EachBaseUrlHasItsOwnEntry) {
  Session a;
  a.schema = 2;
  a.token = "ovs_a";
  session::set_api_base_url("http://127.0.0.1:1");
  ASSERT_TRUE(session::save(*store, a));
  session::set_api_base_url("http://127.0.0.1:2/");
  EXPECT_EQ(session::load(*store), Session{});
  // The trailing slash differs from the URL used for saving, yet both name one entry because the
  // slash is dropped before the key is formed.
  session::set_api_base_url("http://127.0.0.1:1/");
  EXPECT_EQ(session::load(*store), a);
}

TEST_F(SessionStore, SchemaLessRecordWithTokenMigratesAndIsWrittenBack) {
  // Through the user's store, as the setup hook uses it.
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  auto user_store = platform::open_credential_store();
  ASSERT_TRUE(user_store->write(session::entry_key(),
                                R"({"token":"ovs_old","expires_at":99,"user_handle":"ada",)"
                                R"("children":{"k":{"token":"c","expires_at":1,"minted_at":0}},"registered":true})"));
  Session s = session::load();
  // The old token, expiry, children and registered flag are all dropped; the user handle alone
  // survives, under schema 2. The second call below returns false, so a migrated record is not
  // written back again on each start.
  ASSERT_TRUE(session::migrate_retired_layout(s));
  ASSERT_TRUE(session::save(s));
  EXPECT_EQ(*user_store->read(session::entry_key()),
            R"({"schema":2,"token":null,"expires_at":null,"user_handle":"ada","children":{},"registered":false})");
  Session again = session::load();
  EXPECT_FALSE(session::migrate_retired_layout(again));
  EXPECT_EQ(again, s);
}

TEST(SessionRecord, MigrationCases) {
  Session kids_only;
  kids_only.schema = 1;
  kids_only.set_child("k", ChildToken{"c", 1, 0});
  Session handle_only;
  handle_only.schema = 1;
  handle_only.user_handle = "ada";
  handle_only.registered = true;
  Session current;
  current.schema = 2;
  current.token = "ovs_t";
  current.registered = true;
  Session future = current;
  future.schema = 3;

  Session migrated_handle;
  migrated_handle.schema = 2;
  migrated_handle.user_handle = "ada";
  // An older schema alone does not trigger migration: with neither token nor handle the record
  // stays as it was, schema 1 included. A newer schema is left untouched, not lowered to 2.
  const std::tuple<const char*, Session, bool, Session> cases[] = {
      {"retired, only children: kept", kids_only, false, kids_only},
      {"retired with a handle", handle_only, true, migrated_handle},
      {"current", current, false, current},
      {"newer", future, false, future},
      {"default", Session{}, false, Session{}},
  };
  for (const auto& [name, before, changed, after] : cases) {
    SCOPED_TRACE(name);
    Session s = before;
    EXPECT_EQ(session::migrate_retired_layout(s), changed);
    EXPECT_EQ(s, after);
  }
}

TEST(SessionRecord, EmptyTokenIsSignedOut) {
  Session s;
  // A token that is present but empty counts as signed out, so testing has_value() alone would
  // give the wrong answer. The summary still carries the handle.
  s.token = "";
  s.user_handle = "ada";
  EXPECT_FALSE(session::is_signed_in(s));
  EXPECT_FALSE(session::signed_in_token(s));
  EXPECT_EQ(session::SessionSummary::of(s), (session::SessionSummary{false, "ada"}));
  s.token = "ovs_t";
  EXPECT_TRUE(session::is_signed_in(s));
  EXPECT_EQ(session::signed_in_token(s), "ovs_t");
  EXPECT_EQ(session::SessionSummary::of(s), (session::SessionSummary{true, "ada"}));
}

}  // namespace
