/*
 * Checks the registry helpers that work on plain values: reading error codes, telling a refused
 * credential from an unregistered account, trimming addresses and writing digests as hex. The last
 * test creates clients and reads their base address and credential source, but runs no operation,
 * so no registry has to answer.
 */
#include "kpm-core/registry.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kpm-core/auth.hpp"
#include "kpm-core/registry_client.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace registry = kpm_core::registry;

TEST(RegistryChecks, ErrorCodesAndUrls) {
  records::Object ext;
  ext.set("code", "UNAUTHENTICATED");
  EXPECT_EQ(registry::graphql_error_code(std::optional(ext)), "unauthenticated");
  records::Object numeric;
  // The value is lower-cased, but the member must be a string and be spelled exactly "code"; a
  // number or "Code" counts as no code.
  numeric.set("code", 401);
  EXPECT_FALSE(registry::graphql_error_code(std::optional(numeric)));
  records::Object capital;
  capital.set("Code", "x");
  EXPECT_FALSE(registry::graphql_error_code(std::optional(capital)));
  EXPECT_FALSE(registry::graphql_error_code(std::optional<records::Object>()));

  // The key is neither trimmed nor checked: an empty one still gives the prefix with its space.
  EXPECT_EQ(registry::bearer_value(""), "Bearer ");
  EXPECT_EQ(registry::bearer_value(" k "), "Bearer  k ");
  // The cut is at the first question mark, which takes the second one along. Without a question
  // mark the fragment stays.
  EXPECT_EQ(registry::url_without_query("https://h/a?x=1?y=2"), "https://h/a");
  EXPECT_EQ(registry::url_without_query("https://h/a#frag"), "https://h/a#frag");
}

TEST(RegistryChecks, Unauthenticated) {
  // The code may sit on any entry of the list, here the second. It must be a direct member of
  // extensions and match exactly apart from case, so a trailing space or a deeper object does not
  // count.
  EXPECT_TRUE(registry::is_unauthenticated(
      R"({"data":null,"errors":[{"message":"a"},{"message":"b","extensions":{"code":"UNAUTHENTICATED"}}]})"));
  EXPECT_FALSE(
      registry::is_unauthenticated(R"({"errors":[{"message":"b","extensions":{"code":"unauthenticated "}}]})"));
  EXPECT_FALSE(
      registry::is_unauthenticated(R"({"errors":[{"message":"b","extensions":{"x":{"code":"unauthenticated"}}}]})"));
  EXPECT_FALSE(registry::is_unauthenticated("unauthenticated"));
  EXPECT_FALSE(
      registry::is_unauthenticated(R"({"errors":[{"extensions":{"code":"unauthenticated"}}]})"));  // no message
}

TEST(RegistryChecks, AccountNotRegistered) {
  // In JSON the reason and code members count, nested ones included and in any case, for a 403 or
  // any 2xx such as 299. Bare text counts for a 403 only.
  struct Case {
    std::uint16_t status;
    std::string body;
    bool expected;
  } cases[] = {
      {403, "ACCOUNT_NOT_REGISTERED", true},
      {404, "ACCOUNT_NOT_REGISTERED", false},
      {404, R"({"reason":"account_not_registered"})", false},
      {403, R"({"reason":"account_not_registered"})", true},
      {200, R"({"error":[{"reason":"Account_Not_Registered"}]})", true},
      {299, R"({"code":"account_not_registered"})", true},
      {200, R"({"message":"account_not_registered"})", false},
      {403, R"({"message":"account_not_registered"})", false},  // JSON: only the named members count
      {200, "account_not_registered", false},
      {300, "account_not_registered", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry::is_account_not_registered(c.status, c.body), c.expected) << c.status << " " << c.body;
  }
}

TEST(RegistryChecks, Digests) {
  EXPECT_EQ(registry::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(registry::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The leading zero byte shows that the length comes from the array and that each byte gives two
  // lower-case digits.
  const unsigned char bytes[] = {0x00, 0xAB, 0x10};
  EXPECT_EQ(registry::to_hex(bytes), "00ab10");
  EXPECT_EQ(registry::to_hex(std::string_view()), "");
}

TEST(RegistryClient, BaseAndCredentialSources) {
  runtime::Runtime rt(1);
  auto client = registry::RegistryClient::create(rt.executor(), "https://reg.example//", nullptr);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base(), "https://reg.example");
  EXPECT_EQ(registry::RegistryClient::create(rt.executor(), "https://reg.example", nullptr)->base(),
            "https://reg.example");
  // Dropping trailing slashes may leave nothing, and the client is still created.
  EXPECT_EQ(registry::RegistryClient::create(rt.executor(), "///", nullptr)->base(), "");

  // No source acts as a fixed source without a value.
  ASSERT_TRUE(client->auth());
  EXPECT_EQ(rt.block_on(client->auth()->bearer()).value(), std::nullopt);

  registry::StaticAuth fixed(registry::bearer_value("k"));
  EXPECT_EQ(rt.block_on(fixed.bearer()).value(), "Bearer k");
  EXPECT_EQ(rt.block_on(fixed.bearer()).value(), "Bearer k");
  // Having nothing to renew is a success without a value, not an error.
  EXPECT_EQ(rt.block_on(fixed.renew()).value(), std::nullopt);
}

}  // namespace
