/*
 * Sends the registry client's GraphQL operations to a fake registry and checks both directions:
 * the request that goes out and the value or error that comes back. A test registers a canned
 * reply under an operation name, runs the operation through the fixture's helper, then looks at
 * the result and at the calls the fake recorded. Recorded calls add up within a test, so the steps
 * that count them after earlier traffic clear the record first. The credential tests swap in
 * different auth sources to see when the client renews, gives up or sends nothing.
 */
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kpm-core/registry_client.hpp"
#include "runtime/runtime.hpp"
#include "test-support/fake_registry.hpp"

namespace {

namespace registry = kpm_core::registry;
using kpm_core::errors::Error;

// Counts its calls; renews with the given value (or none), or fails.
class CountingAuth final : public registry::AuthSource {
 public:
  CountingAuth(std::optional<std::string> first, std::optional<std::string> renewed)
      : first_(std::move(first)), renewed_(std::move(renewed)) {}
  boost::asio::awaitable<registry::BearerResult> bearer() override {
    ++bearers;
    // Still the first value after a renewal, so the new value can reach the client only through
    // what renew() returns.
    co_return first_;
  }
  boost::asio::awaitable<registry::BearerResult> renew() override {
    // Counted before the failure branch, so a renewal that fails is counted too.
    ++renewals;
    if (fail_renewal) co_return std::unexpected(Error::message("the session is gone"));
    co_return renewed_;
  }
  // The client is created on the runtime's executor, so these may be raised on another thread than
  // the one that reads them.
  std::atomic<int> bearers{0};
  std::atomic<int> renewals{0};
  bool fail_renewal = false;

 private:
  std::optional<std::string> first_;
  std::optional<std::string> renewed_;
};

// A complete, successful answer to Me. ReplyReading cuts off the last character, the outer closing
// brace, to put an errors member next to data, so the text has to keep ending in that brace.
const std::string me_reply =
    R"({"data":{"kpm":{"me":{"id":"u1","handle":"ann","scopes":["kpm_publish"],"gateSatisfied":true,)"
    R"("namespaces":[{"prefix":"com.ann","verified":true}]}}}})";

class RegistryGraphql : public ::testing::Test {
 protected:
  // Every call builds a new client, so nothing kept in a client passes from one step to the next;
  // only the fake registry and an auth source the test holds do. An empty base stands for the
  // fake's own address.
  template <class Op>
  auto run(const Op& op, std::shared_ptr<registry::AuthSource> auth = nullptr, std::string base = "") {
    auto client = registry::RegistryClient::create(rt.executor(), base.empty() ? reg.base_url() : base, auth);
    EXPECT_TRUE(client);
    return rt.block_on(client->execute(op));
  }
  std::string url() const { return reg.base_url() + "/graphql"; }

  test_support::FakeRegistry reg;
  // Declared after the fake registry and therefore destroyed before it: the registry is still
  // there while the runtime shuts down.
  runtime::Runtime rt{1};
};

TEST_F(RegistryGraphql, DocumentsAndBodies) {
  // The sizes pin the documents down to single spaces and newlines. The 74 of AbortPublish is the
  // query text quoted in the body below, line by line with newlines: 34 + 8 + 26 + 4 + 2.
  EXPECT_EQ(registry::BeginPublish::document.size(), 320u);
  EXPECT_EQ(registry::CompletePublish::document.size(), 320u);
  EXPECT_EQ(registry::AbortPublish::document.size(), 74u);
  EXPECT_EQ(registry::Me::document.size(), 154u);

  reg.reply("AbortPublish", R"({"data":{"kpm":{"abortPublish":true}}})");
  auto aborted = run(registry::AbortPublish{{"p1"}}, std::make_shared<registry::StaticAuth>("Bearer k"));
  ASSERT_TRUE(aborted) << aborted.error().message();
  EXPECT_TRUE(aborted->kpm.abort_publish);
  const auto calls = reg.calls("AbortPublish");
  ASSERT_EQ(calls.size(), 1u);
  // Compared as one string, so the order of the members counts as well: variables, query,
  // operationName.
  EXPECT_EQ(
      calls[0].body,
      R"({"variables":{"id":"p1"},"query":"mutation AbortPublish($id: ID!) {\n  kpm {\n    abortPublish(id: $id)\n  }\n}\n","operationName":"AbortPublish"})");
  EXPECT_EQ(calls[0].authorization, "Bearer k");
  EXPECT_EQ(calls[0].request.header("Content-Type"), "application/json");
  EXPECT_EQ(calls[0].request.header("User-Agent"), "kpm/1.0.2");

  // Absent values are written as null, not left out, both for an operation without variables and
  // for an unset optional such as parts.
  EXPECT_EQ(registry::request_body(registry::Me{}).substr(0, 29), R"({"variables":null,"query":"qu)");
  EXPECT_EQ(registry::request_body(registry::CompletePublish{{"p", std::nullopt}}).substr(0, 35),
            R"({"variables":{"id":"p","parts":null)");

  reg.reply("Me", me_reply);
  auto me = run(registry::Me{}, nullptr, reg.base_url() + "//");  // trailing slashes dropped
  ASSERT_TRUE(me) << me.error().message();
  EXPECT_EQ(me->kpm.me.handle, "ann");
  EXPECT_EQ(reg.calls("Me").at(0).request.path, "/graphql");
  EXPECT_FALSE(reg.calls("Me").at(0).authorization);
}

TEST_F(RegistryGraphql, CredentialOutcomes) {
  // The same 401 has two meanings: without a credential the user is not signed in, with one
  // (further down) the credential was refused.
  reg.reply("Me", R"({"errors":[{"message":"no"}]})", 401);
  auto anonymous = run(registry::Me{});
  ASSERT_FALSE(anonymous);
  EXPECT_EQ(anonymous.error().message(), Error::not_signed_in);

  reg.reply("Me", R"({"errors":[{"message":"x"},{"message":"y"}]})");
  // No 401 is needed for a refusal: the code in the error's extensions is enough.
  reg.reply("Me", R"({"data":null,"errors":[{"message":"who?","extensions":{"code":"UNAUTHENTICATED"}}]})");
  auto rejected = run(registry::Me{}, std::make_shared<registry::StaticAuth>("Bearer k"));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().message(), Error::credential_rejected);

  reg.reply("Me", R"({"reason":"account_not_registered"})", 403);
  auto account = run(registry::Me{}, std::make_shared<registry::StaticAuth>("Bearer k"));
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().message(), Error::account_not_registered);
  // A 401 with the same body is a refused credential: the account check reads 403 and 2xx only.
  reg.reply("Me", R"({"reason":"account_not_registered"})", 401);
  EXPECT_EQ(run(registry::Me{}, std::make_shared<registry::StaticAuth>("Bearer k")).error().message(),
            Error::credential_rejected);

  // One renewal, and whatever the second reply says stands.
  reg.service().server().clear_requests();
  reg.reply_sequence("Me", {{401, "{}"}, {200, me_reply}});
  // The 401 makes the client ask this source for a new value and send the operation again with it,
  // hence two calls with different headers.
  auto renewing = std::make_shared<CountingAuth>("Bearer old", "Bearer new");
  auto renewed = run(registry::Me{}, renewing);
  ASSERT_TRUE(renewed) << renewed.error().message();
  auto calls = reg.calls("Me");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "Bearer old");
  EXPECT_EQ(calls[1].authorization, "Bearer new");
  EXPECT_EQ(renewing->renewals.load(), 1);

  reg.service().server().clear_requests();
  // Now every attempt is refused. The client sends twice, renews once and stops, so a registry
  // that keeps answering 401 cannot trap it in a loop.
  reg.reply("Me", "{}", 401);
  auto twice = std::make_shared<CountingAuth>("Bearer old", "Bearer new");
  EXPECT_EQ(run(registry::Me{}, twice).error().message(), Error::credential_rejected);
  EXPECT_EQ(reg.calls("Me").size(), 2u);
  EXPECT_EQ(twice->renewals.load(), 1);

  auto failing = std::make_shared<CountingAuth>("Bearer old", std::nullopt);
  failing->fail_renewal = true;
  // The source's own error comes through instead of the general text for a refused credential.
  EXPECT_EQ(run(registry::Me{}, failing).error().message(), "the session is gone");

  reg.service().server().clear_requests();
  // A header value cannot contain a line break, so this credential fails the request while it is
  // being put together.
  auto broken = run(registry::Me{}, std::make_shared<registry::StaticAuth>("Bearer a\nb"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), Error::Kind::Network);
  EXPECT_TRUE(reg.calls("Me").empty());  // never sent
}

TEST_F(RegistryGraphql, ReplyReading) {
  // A blank body leaves just the status. A filled errors list wins over both status and data, and
  // its first message is the text. Missing or null data gets a fixed sentence, while a body of the
  // wrong shape is quoted after the status; that includes a null errors member and a repeated data
  // member.
  struct Case {
    int status;
    std::string body;
    std::string message;  // "{url}" stands for the endpoint
  } cases[] = {
      {502, "  ", "{url}: HTTP 502"},
      {200, "not json", "{url}: HTTP 200: not json"},
      {200, R"({"errors":null})", "{url}: HTTP 200: {\"errors\":null}"},
      {200, R"({"data":{}})", "{url}: HTTP 200: {\"data\":{}}"},
      {200, R"({})", "{url}: HTTP 200: no data in the GraphQL response"},
      {200, R"({"data":null})", "{url}: HTTP 200: no data in the GraphQL response"},
      {200, R"({"data":{"kpm":{"me":null}}})", "{url}: HTTP 200: {\"data\":{\"kpm\":{\"me\":null}}}"},
      {200, R"({"data":{"kpm":{"me":null}},"data":1})",
       "{url}: HTTP 200: {\"data\":{\"kpm\":{\"me\":null}},\"data\":1}"},
      {500, R"({"errors":[{"message":"down"}]})", "down"},
      {200,
       me_reply.substr(0, me_reply.size() - 1) +
           R"(,"errors":[{"message":"first","extensions":{"reasons":[{"code":"c","path":"p","message":"m"},["c2",null,"m2"]]}},{"message":"second"}]})",
       "first\n  - c (p): m\n  - c2: m2"},
      {200, R"({"errors":[{"message":"plain","extensions":{"reasons":[{"path":"p","message":"m"}]}}]})", "plain"},
      {200, R"({"errors":[{"message":"plain","extensions":{"reasons":"x"}}]})", "plain"},
  };
  // Reasons become indented lines under the first message. An entry may be an object or an array
  // in the order code, path, message, and a null path drops the parentheses: "c2: m2". If the
  // reasons cannot be read, as with an entry lacking its code, the message stands alone.
  for (const auto& c : cases) {
    reg.reply("Me", c.body, c.status);
    auto got = run(registry::Me{});
    ASSERT_FALSE(got) << c.body;
    std::string expected = c.message;
    // 5 is the length of the placeholder. Messages taken from the errors list do not name the
    // endpoint and are compared as they are.
    if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, url());
    EXPECT_EQ(got.error().message(), expected) << c.body;
  }

  reg.reply("Me", R"({"errors":[{"message":"m","extensions":{"code":"RATE_LIMITED"}}]})");
  const auto limited = run(registry::Me{});
  const auto* detail = limited.error().get_if<Error::Registry>();
  ASSERT_NE(detail, nullptr);
  // The registry sent RATE_LIMITED; the code is kept in lower case.
  EXPECT_EQ(detail->code, "rate_limited");
}

TEST_F(RegistryGraphql, PublishReplies) {
  reg.reply(
      "BeginPublish",
      R"({"data":{"kpm":{"beginPublish":{"id":"p1","upload":{"kind":"Single","url":null,"partSize":0,"headers":[]}}}}})");
  auto begun = run(registry::BeginPublish{});
  ASSERT_TRUE(begun) << begun.error().message();
  EXPECT_EQ(begun->kpm.begin_publish.upload.kind, "Single");  // kept as text
  reg.reply("BeginPublish", R"({"data":{"kpm":{"beginPublish":{"id":"p1","upload":{"kind":"single","headers":[]}}}}})");
  EXPECT_EQ(run(registry::BeginPublish{}).error().kind(), Error::Kind::Http);  // partSize is required

  const std::string complete =
      R"({"data":{"kpm":{"completePublish":{"id":"p1","name":"n","version":"1.0.0","state":"quarantined","reasons":[],"progress":{"bytesHashed":HASHED,"totalBytes":2}}}}})";
  // Swaps the 6 characters of HASHED for raw JSON text, so with("1") yields "bytesHashed":1 and
  // numbers the client must refuse can be written too.
  auto with = [&](const std::string& hashed) {
    std::string body = complete;
    body.replace(body.find("HASHED"), 6, hashed);
    return body;
  };
  reg.reply("CompletePublish", with("1"));
  auto done = run(registry::CompletePublish{{"p1", std::nullopt}});
  ASSERT_TRUE(done) << done.error().message();
  // known() returns a pointer, so the test has to stop here on null before the next line reads
  // through it.
  ASSERT_NE(done->kpm.complete_publish.state.known(), nullptr);
  EXPECT_EQ(*done->kpm.complete_publish.state.known(), registry::PublishStateWord::Quarantined);
  // Byte counts are whole and not negative; one bad number makes the entire reply an error.
  for (const std::string bad : {"-1", "1.5"}) {
    reg.reply("CompletePublish", with(bad));
    EXPECT_EQ(run(registry::CompletePublish{{"p1", std::nullopt}}).error().kind(), Error::Kind::Http) << bad;
  }
}

TEST(RegistryUrlHost, SerializedHost) {
  EXPECT_FALSE(registry::url_host(std::nullopt));
  // A mailto address parses as a URL but has no host part.
  EXPECT_FALSE(registry::url_host(net::url::parse("mailto:a@b.example").value()));
  // User info and port are dropped and the name is lower-cased; an IPv6 host keeps its brackets.
  EXPECT_EQ(registry::url_host(net::url::parse("https://u:p@EXAMPLE.com:8443/x").value()), "example.com");
  EXPECT_EQ(registry::url_host(net::url::parse("http://[::1]:80/").value()), "[::1]");
}

}  // namespace
