/*
 * Checks the JSON sent to and read from the GraphQL service for sign-in, child sessions and
 * entitlement codes, plus the session records written in plain form. Requests are compared as
 * exact text, from the variables alone up to the whole body built by graphql_body. Replies are
 * read into GraphqlResponse around a data type for each operation, and the tests settle which
 * fields may be null or absent and what message a bad reply gives. profile_from then turns the
 * service's identity into a Profile.
 */
#include "boundary/session_records.hpp"

#include <gtest/gtest.h>

namespace {

using boundary::GraphqlResponse;

// For records that are expected to write; the result is unwrapped without looking at its error.
template <class T>
std::string text(const T& v) {
  return records::to_text(v).value();
}

// Returns a fixed phrase when the JSON reads, so a comparison with an expected message fails
// plainly if bad input is accepted.
template <class T>
std::string read_error(std::string_view json) {
  auto r = records::from_text<T>(json);
  return r ? std::string("read fine") : r.error().message();
}

TEST(SessionRecords, PageRecords) {
  EXPECT_EQ(text(boundary::SessionSummary{}), R"({"authenticated":false,"user_handle":null})");
  // A session whose token is empty still shows its handle.
  EXPECT_EQ(text(boundary::SessionSummary{false, "ana"}), R"({"authenticated":false,"user_handle":"ana"})");
  EXPECT_EQ(text(boundary::LoginPageState{"0123456789abcdef0123456789abcdef", "https://id.example/login?s=1", false}),
            R"({"state":"0123456789abcdef0123456789abcdef","url":"https://id.example/login?s=1","opened":false})");
  // The values go in by position: id, username, name, picture, badges, tags, staff, has_access.
  // Empty texts are written as null and empty lists as [].
  boundary::Profile p{"u1", "ana", {}, {}, {}, {"beta"}, true, false};
  EXPECT_EQ(
      text(p),
      R"({"id":"u1","username":"ana","name":null,"picture":null,"badges":[],"tags":["beta"],"staff":true,"has_access":false})");
}

TEST(SessionRecords, IdentityVariables) {
  // With no hardware ids at all, the hardware key holds one null, not an object full of nulls.
  boundary::LauncherDeviceInput none{"DESKTOP-1", "windows", {}};
  EXPECT_EQ(text(boundary::RegisterLauncherSessionVariables{none}),
            R"({"device":{"label":"DESKTOP-1","os":"windows","hardware":null}})");

  // Once the hardware object exists, all five ids are written, and the three left unset become
  // null.
  boundary::HardwareIds some;
  some.machine_guid = "9f86d0";
  some.cpu_id = "2c26b4";
  EXPECT_EQ(
      text(boundary::RedeemLoginCodeVariables{"code-1", "st", {"pc", "windows", some}}),
      R"({"code":"code-1","state":"st","device":{"label":"pc","os":"windows","hardware":)"
      R"({"machine_guid":"9f86d0","smbios_uuid":null,"baseboard_serial":null,"disk_serial":null,"cpu_id":"2c26b4"}}})");

  // Each factory fills its own identifying keys: project_path, app_id, or image together with
  // signer. All three set name, and the remaining keys are still written as null.
  const std::pair<boundary::ChildClientInput, const char*> clients[] = {
      {boundary::ChildClientInput::for_project("C:\\Projects\\World", "Unity"),
       R"({"client":{"app_id":null,"project_path":"C:\\Projects\\World","image":null,"signer":null,"name":"Unity","version":null}})"},
      {boundary::ChildClientInput::for_app_id("tolmek", "Tolmek"),
       R"({"client":{"app_id":"tolmek","project_path":null,"image":null,"signer":null,"name":"Tolmek","version":null}})"},
      {boundary::ChildClientInput::for_image("C:\\t\\tool.exe", "unsigned", "tool.exe"),
       R"({"client":{"app_id":null,"project_path":null,"image":"C:\\t\\tool.exe","signer":"unsigned","name":"tool.exe","version":null}})"},
  };
  for (const auto& [client, json] : clients) EXPECT_EQ(text(boundary::CreateChildSessionVariables{client}), json);
}

TEST(SessionRecords, RequestBody) {
  // The document holds real line breaks, which the body must escape. In the raw string below, \n
  // is a backslash and a letter.
  const std::string doc = "query LauncherMe {\n  identity {\n    me {\n      id\n    }\n  }\n}\n";
  // A request without variables still sends the variables key, as null and ahead of query and
  // operationName.
  EXPECT_EQ(
      boundary::graphql_body(boundary::NoVariables{}, doc, "LauncherMe").value(),
      R"({"variables":null,"query":"query LauncherMe {\n  identity {\n    me {\n      id\n    }\n  }\n}\n","operationName":"LauncherMe"})");
  EXPECT_EQ(
      boundary::graphql_body(boundary::RedeemEntitlementCodeVariables{"ABC"}, "m", "RedeemEntitlementCode").value(),
      R"({"variables":{"code":"ABC"},"query":"m","operationName":"RedeemEntitlementCode"})");
}

TEST(SessionRecords, LauncherMeReplies) {
  using Reply = GraphqlResponse<boundary::LauncherMeData>;
  auto full = records::from_text<Reply>(
      R"({"data":{"identity":{"me":{"id":"u1","username":"ana","name":null,"badges":["a",null,"b"],)"
      R"("staff":false,"has_access":true,"extra":{"x":[1]}}}},"extensions":{"cost":1}})");
  ASSERT_TRUE(full) << full.error().message();
  const auto& me = *full->data->identity.me;
  // The null among the badges is dropped, leaving "a" and "b", and the absent tags become an empty
  // list. Unknown keys, such as extra and the top-level extensions, do not stop the read.
  EXPECT_EQ(boundary::profile_from(me), (boundary::Profile{"u1", "ana", {}, {}, {"a", "b"}, {}, false, true}));
  EXPECT_FALSE(full->errors);

  // badges null or absent, me null or absent, data null: all read.
  for (const char* json :
       {R"({"data":{"identity":{"me":{"id":"u","badges":null,"staff":true,"has_access":true}}}})",
        R"({"data":{"identity":{"me":null}}})", R"({"data":{"identity":{}}})", R"({"data":null})", R"({})"}) {
    auto r = records::from_text<Reply>(json);
    EXPECT_TRUE(r) << json << ": " << r.error().message();
  }
  // The two nulls empty different levels: here data exists and only me is empty, while the next
  // check has no data at all. Code must test data before it reaches for identity.
  EXPECT_FALSE(records::from_text<Reply>(R"({"data":{"identity":{"me":null}}})")->data->identity.me);
  EXPECT_FALSE(records::from_text<Reply>(R"({"data":null})")->data);

  // The array form needs every place, the nullable ones included.
  auto array = records::from_text<Reply>(R"({"data":{"identity":{"me":["u",null,"Ana",null,null,["t"],true,false]}}})");
  // The eight places follow the order of Profile, so the text in third place is the name and the
  // two flags come last.
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(boundary::profile_from(*array->data->identity.me),
            (boundary::Profile{"u", {}, "Ana", {}, {}, {"t"}, true, false}));
  EXPECT_EQ(read_error<Reply>(R"({"data":{"identity":{"me":["u",null,null]}}})"),
            "invalid length 3, expected struct LauncherMeIdentityMe with 8 elements at line 1 column 41");
}

TEST(SessionRecords, ReplyErrors) {
  using Me = GraphqlResponse<boundary::LauncherMeData>;
  using Redeem = GraphqlResponse<boundary::RedeemLoginCodeData>;
  using Child = GraphqlResponse<boundary::CreateChildSessionData>;
  using Register = GraphqlResponse<boundary::RegisterLauncherSessionData>;
  // Column 49 is the closing brace of me, so a missing field is reported at the end of the object
  // that lacks it, not at the end of the reply.
  EXPECT_EQ(read_error<Me>(R"({"data":{"identity":{"me":{"id":"u","staff":true}}}})"),
            "missing field `has_access` at line 1 column 49");
  // The identity object is required whenever data is an object, although me inside it may be
  // absent.
  EXPECT_EQ(read_error<Me>(R"({"data":{}})"), "missing field `identity` at line 1 column 10");
  EXPECT_EQ(read_error<Me>(R"({"data":{"identity":{"me":"x"}}})"),
            "invalid type: string \"x\", expected struct LauncherMeIdentityMe at line 1 column 29");
  EXPECT_EQ(read_error<Me>(R"({"data":{"identity":5}})"),
            "invalid type: integer `5`, expected struct LauncherMeIdentity at line 1 column 21");
  EXPECT_EQ(read_error<Me>(R"({"data":[]})"),
            "invalid length 0, expected struct ResponseData with 1 element at line 1 column 10");
  // A null counts as an occurrence of the field, so the second me is a duplicate. Column 35 is the
  // end of that key.
  EXPECT_EQ(read_error<Me>(R"({"data":{"identity":{"me":null,"me":null}}})"),
            "duplicate field `me` at line 1 column 35");

  EXPECT_EQ(
      read_error<Redeem>(
          R"({"data":{"identity":{"redeemLoginCode":{"session_token":"t","expires_at":"2030-01-01T00:00:00Z"}}}})"),
      "missing field `user` at line 1 column 96");
  // The value "e" reads, so expires_at is taken as text here and not checked as a date. Of the
  // user, id alone is enough and username stays empty.
  auto redeem = records::from_text<Redeem>(
      R"({"data":{"identity":{"redeemLoginCode":{"session_token":"t","expires_at":"e","user":{"id":"u"}}}}})");
  ASSERT_TRUE(redeem) << redeem.error().message();
  EXPECT_EQ(redeem->data->identity.redeem_login_code.user.id, "u");
  EXPECT_FALSE(redeem->data->identity.redeem_login_code.user.username);

  EXPECT_EQ(read_error<Child>(R"({"data":{"identity":{"createChildSession":{"expires_at":"e"}}}})"),
            "missing field `token` at line 1 column 60");
  EXPECT_EQ(read_error<Register>(R"({"data":{"identity":{}}})"),
            "missing field `registerLauncherSession` at line 1 column 22");
  // A false answer is a valid reply and must stay distinct from an absent one, which is the error
  // above.
  auto reg = records::from_text<Register>(R"({"data":{"identity":{"registerLauncherSession":false}}})");
  ASSERT_TRUE(reg);
  EXPECT_FALSE(reg->data->identity.register_launcher_session);

  // Logout's value is never used: null or absent both read.
  using Logout = GraphqlResponse<boundary::LogoutData>;
  EXPECT_TRUE(records::from_text<Logout>(R"({"data":{"identity":{"logout":null}}})"));
  EXPECT_TRUE(records::from_text<Logout>(R"({"data":{"identity":{}}})"));
}

TEST(SessionRecords, GraphQlErrorsAndEntitlement) {
  using Reply = GraphqlResponse<boundary::RedeemEntitlementCodeData>;
  // A failed operation can carry errors beside a null data, and the path may mix names and
  // indexes.
  auto r = records::from_text<Reply>(
      R"({"errors":[{"message":"nope","locations":[{"line":2,"column":3}],"path":["distribution",0],)"
      R"("extensions":{"code":"FORBIDDEN","reason":7}}],"data":null})");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->errors->size(), 1u);
  const auto& e = (*r->errors)[0];
  EXPECT_EQ(e.message, "nope");
  EXPECT_EQ((*e.locations)[0], (boundary::GraphQlLocation{2, 3}));
  // Extensions may hold values of different types, and extension_text gives back only strings:
  // "FORBIDDEN" is returned, while the number 7 yields nothing.
  EXPECT_EQ(e.extension_text("code"), "FORBIDDEN");
  EXPECT_EQ(e.extension_text("reason"), std::nullopt);  // not a string

  auto ok = records::from_text<Reply>(
      R"({"data":{"distribution":{"redeemEntitlementCode":{"kind":"bundle","game_id":"g","depot_id":null}}}})");
  ASSERT_TRUE(ok) << ok.error().message();
  const auto& code = ok->data->distribution.redeem_entitlement_code;
  // A kind beyond game and depot does not fail the reply; its word stays available through text().
  EXPECT_EQ(code.kind.text(), "bundle");
  EXPECT_FALSE(code.depot_id);
  // The game_id is required, while depot_id may be null as above. Column 64 is the inner object's
  // closing brace.
  EXPECT_EQ(read_error<Reply>(R"({"data":{"distribution":{"redeemEntitlementCode":{"kind":"game"}}}})"),
            "missing field `game_id` at line 1 column 64");
}

}  // namespace
