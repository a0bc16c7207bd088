/*
 * Holds fixed the JSON text of the API key records in both directions. Variables are wrapped by
 * graphql_body into a request, while replies are read with from_text, turned into views by to_view
 * and written out again. Texts are compared as whole strings, so member order, written nulls and
 * the wording of reading errors all count. The last test covers how a stored key string is reduced
 * to a short prefix.
 */
#include "boundary/api_key_records.hpp"

#include <gtest/gtest.h>

namespace {

using boundary::GraphqlResponse;

template <class T>
std::string text(const T& v) {
  return records::to_text(v).value();
}

// Spliced into the list, create and revoke replies below. It has no last_used_at and carries a
// status the reader does not know, so those replies also show that neither stops the reading.
constexpr const char* key_json =
    R"({"id":"k1","name":"ci","prefix":"ok_ab12","scopes":["kpm_read","launcher_write","kpm_mirror"],)"
    R"("status":"suspended","created_at":"2026-01-02T03:04:05Z","expires_at":null,"revoked_at":null})";

TEST(ApiKeyRecords, Variables) {
  using boundary::ApiKeyScope;
  // A scope can be built from a known word or from free text, and both are written as plain
  // strings. The unset expiry is written as null, not left out.
  boundary::ApiKeysCreateVariables create{
      "ci", {boundary::ApiKeyScopeWord::KpmRead, ApiKeyScope(std::string("new_scope"))}, {}};
  EXPECT_EQ(text(create), R"({"name":"ci","scopes":["kpm_read","new_scope"],"expires_at":null})");
  create.scopes.clear();
  create.expires_at = "2027-01-01T00:00:00Z";
  EXPECT_EQ(text(create), R"({"name":"ci","scopes":[],"expires_at":"2027-01-01T00:00:00Z"})");
  EXPECT_EQ(boundary::graphql_body(boundary::ApiKeysRevokeVariables{"k1"}, "m", "ApiKeysRevoke").value(),
            R"({"variables":{"id":"k1"},"query":"m","operationName":"ApiKeysRevoke"})");
  // A request without variables still has the member, as null and not as an empty object.
  EXPECT_EQ(boundary::graphql_body(boundary::NoVariables{}, "q", "ApiKeysList").value(),
            R"({"variables":null,"query":"q","operationName":"ApiKeysList"})");
}

TEST(ApiKeyRecords, RepliesToViews) {
  auto list = records::from_text<GraphqlResponse<boundary::ApiKeysListData>>(
      std::string(R"({"data":{"apiKeys":{"list":[)") + key_json + "]}}}");
  ASSERT_TRUE(list) << list.error().message();
  const auto& key = list->data->api_keys.list.at(0);
  // An unknown status is kept, not refused: known() is false, yet the view still writes
  // "suspended". The absent last_used_at comes out as null.
  EXPECT_FALSE(key.status.known());
  EXPECT_EQ(
      text(boundary::to_view(key)),
      R"({"id":"k1","name":"ci","prefix":"ok_ab12","scopes":["kpm_read","launcher_write","kpm_mirror"],)"
      R"("status":"suspended","created_at":"2026-01-02T03:04:05Z","expires_at":null,"last_used_at":null,"revoked_at":null})");

  auto empty = records::from_text<GraphqlResponse<boundary::ApiKeysListData>>(R"({"data":{"apiKeys":{"list":[]}}})");
  ASSERT_TRUE(empty);
  std::vector<boundary::ApiKeyView> views;
  for (const auto& k : empty->data->api_keys.list) views.push_back(boundary::to_view(k));
  EXPECT_EQ(text(views), "[]");

  auto created = records::from_text<GraphqlResponse<boundary::ApiKeysCreateData>>(
      std::string(R"({"data":{"apiKeys":{"create":{"key":"ok_ab12_secret","api_key":)") + key_json + "}}}}");
  ASSERT_TRUE(created) << created.error().message();
  const auto& c = created->data->api_keys.create;
  // The first 48 characters end inside "name", enough to show the full key first and the view
  // nested after it.
  EXPECT_EQ(text(boundary::CreatedApiKey{c.key, boundary::to_view(c.api_key)}).substr(0, 48),
            R"({"key":"ok_ab12_secret","api_key":{"id":"k1","na)");

  auto revoked = records::from_text<GraphqlResponse<boundary::ApiKeysRevokeData>>(
      std::string(R"({"data":{"apiKeys":{"revoke":)") + key_json + "}}}");
  ASSERT_TRUE(revoked) << revoked.error().message();
  EXPECT_EQ(revoked->data->api_keys.revoke.id, "k1");
}

TEST(ApiKeyRecords, ReplyErrors) {
  // The column is where reading stopped. A missing field is noticed at the closing brace of its
  // object, so the absent prefix gives column 97; a value of the wrong type is reported at its
  // last character, so "k" gives 32.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"data":{"apiKeys":{"revoke":{"id":"k","name":"n","scopes":[],"status":"active","created_at":"t"}}}})",
       "missing field `prefix` at line 1 column 97"},
      {R"({"data":{"apiKeys":{"revoke":"k"}}})",
       "invalid type: string \"k\", expected struct ApiKeysRevokeApiKeysRevoke at line 1 column 32"},
      {R"({"data":{"apiKeys":{}}})", "missing field `revoke` at line 1 column 21"},
      {R"({"data":{"apiKeys":null}})", "invalid type: null, expected struct ApiKeysRevokeApiKeys at line 1 column 23"},
  };
  for (const auto& [json, message] : cases) {
    auto r = records::from_text<GraphqlResponse<boundary::ApiKeysRevokeData>>(json);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error().message(), message) << json;
  }
  auto r = records::from_text<GraphqlResponse<boundary::ApiKeysCreateData>>(
      R"({"data":{"apiKeys":{"create":{"key":"x","api_key":true}}}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "invalid type: boolean `true`, expected struct ApiKeysCreateApiKeysCreateApiKey at line 1 column 54");
}

// White space is trimmed first, and a blank rest counts as not stored. The prefix is at most eight
// characters: "ok_0123456789" gives "ok_01234", while "abcde" stays whole. The NBSP literal is
// split because a hex escape would swallow the hex digits abc.
TEST(ApiKeyRecords, CliKeyStatus) {
  using boundary::CliKeyStatus;
  EXPECT_EQ(text(CliKeyStatus::from_stored(std::nullopt)), R"({"stored":false,"prefix":null})");
  EXPECT_EQ(text(CliKeyStatus::from_stored(" \t\n")), R"({"stored":false,"prefix":null})");
  EXPECT_EQ(text(CliKeyStatus::from_stored("  abcde\n")), R"({"stored":true,"prefix":"abcde"})");
  EXPECT_EQ(text(CliKeyStatus::from_stored("ok_0123456789")), R"({"stored":true,"prefix":"ok_01234"})");
  // Unicode white space (here NBSP and an ideographic space) is trimmed too.
  EXPECT_EQ(text(CliKeyStatus::from_stored("\xC2\xA0"
                                           "abc\xE3\x80\x80")),
            R"({"stored":true,"prefix":"abc"})");
  EXPECT_EQ(text(CliKeyStatus::from_stored("\xE2\x80\x83")), R"({"stored":false,"prefix":null})");
  // Eight characters, not eight bytes.
  EXPECT_EQ(CliKeyStatus::from_stored("ééééééééé").prefix, "éééééééé");
}

}  // namespace
