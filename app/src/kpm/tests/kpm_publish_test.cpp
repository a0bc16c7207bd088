// Publishing a package folder or a stored template: the credential choice,
// the registry's Me check, the shared publication step, and the private
// temporary folder that is gone afterwards; against a loopback registry.
#include "app-test-support/kpm_publish.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm/commands/publish.hpp"
#include "kpm_fixture.hpp"
#include "test-support/fake_registry.hpp"
#include "test-support/files.hpp"
#include "test-support/listing_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
using kpm_publish::accept_publications;
using kpm_publish::entries;
using kpm_publish::package_folder;
using test_support::write_file;

// Publishes a package folder and stored templates to a fake registry that records the calls it
// gets. The fixture supplies an API key through the environment and points the configuration at
// the fake; a test then sets the replies, runs the command and compares both the result and the
// recorded requests. The account query comes before a template is built, so a refusal there must
// leave no publication call behind. After each test the temporary folder has to be empty, whether
// the publication succeeded or was refused.
struct KpmPublish : KpmFixture {
  test_support::FakeRegistry reg;
  // env belongs to the base class, so it is ready before this initialiser runs. The temporary
  // folders of a publication are created directly in here.
  fs::path tmp = kpm_publish::private_tmp(env);

  // The key set here is what the tests expect back as the Bearer header and as the apiKey
  // credential in the result.
  KpmPublish() {
    set_registry(reg.base_url());
    env.set("KPM_API_KEY", "key-1");
  }
  // Nothing of a publication outlives it in the temporary folder.
  void TearDown() override { EXPECT_EQ(entries(tmp), std::vector<std::string>{}); }

  // The licence is the same for each template, so the cases differ only in id and version.
  std::expected<boundary::kpm::PublishResult, std::string> publish_template(std::string id, std::string version) {
    return run(kpm::publish_template(launcher(), std::move(id), std::move(version), "MIT"));
  }
};

TEST_F(KpmPublish, APackageFolderAndTheRegistrysVerdict) {
  accept_publications(reg);
  auto result = run(kpm::publish_package(launcher(), package_folder(env.root() / "pkg")));
  ASSERT_TRUE(result) << result.error();
  // A held publication is still a successful result. The registry's reasons are repeated as
  // warnings, with the code and the file worked into the text.
  EXPECT_EQ(records::to_text(*result).value(),
            R"({"id":"pub_1","name":"com.me.pkg","version":"1.0.0","state":"held",)"
            R"("reasons":["E_SIZE (Assets/big.bin): too large","scan: queued"],)"
            R"("warnings":["E_SIZE (Assets/big.bin): too large","scan: queued"],"credential":"apiKey"})");
  const auto begin = reg.calls("BeginPublish");
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].authorization, "Bearer key-1");
  EXPECT_NE(begin[0].body.find(R"("name":"com.me.pkg","version":"1.0.0")"), std::string::npos) << begin[0].body;
  // The archive went up exactly once.
  EXPECT_EQ(reg.storage_requests("/upload/1").size(), 1u);

  // A publication that fails leaves no folder either.
  reg.reply("BeginPublish", R"({"errors":[{"message":"version exists","extensions":{"code":"CONFLICT"}}]})");
  // The package folder written for the first publication is still there and is used again.
  auto refused = run(kpm::publish_package(launcher(), env.root() / "pkg"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("version exists"), std::string::npos) << refused.error();
  expect_not_logged({"key-1"});
}

TEST_F(KpmPublish, TheTempFolderIsPrivate) {
  auto dir = kpm::make_temp_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->path().parent_path(), tmp);
  const std::string name = dir->path().filename().string();
  // The name is .tmp followed by six more characters, ten in all.
  EXPECT_TRUE(name.starts_with(".tmp") && name.size() == 10) << name;
  struct stat st{};
  // lstat looks at the entry itself, so a link to a private folder would not pass for one.
  ASSERT_EQ(::lstat(dir->path().c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits too, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A nested file makes the removal recursive: removing only an empty folder would fail here.
  write_file(dir->path() / "inside" / "file", "x");
  dir = std::unexpected(std::string());  // dropped: removed with its contents
  EXPECT_EQ(entries(tmp), std::vector<std::string>{});
}

TEST_F(KpmPublish, TemplateChecksBeforeAnythingIsBuilt) {
  // Two of these carry build metadata after the plus sign and one lacks its third number. A
  // pre-release such as 1.0.0-rc.1 is accepted, as the cases below use it.
  for (const char* version : {"1.0.0+b", "1.0", "1.0.0-rc.1+b.2"}) {
    EXPECT_EQ(publish_template("com.me.t", version).error(),
              fmt::format("`{}` is not a version (semver, no build metadata)", version));
  }
  // The version is checked before the registry is asked anything.
  EXPECT_TRUE(reg.calls().empty());

  struct Case {
    // Status and body of the replies to the account query, in the order they are given out.
    std::vector<std::pair<int, std::string>> me;
    std::string id;
    std::string error;
  };
  const std::string account =
      R"({"data":{"kpm":{"me":{"id":"u-7","handle":null,"scopes":[],"gateSatisfied":true,"namespaces":[]}}}})";
  // The first three have a valid id and fail on the account. A 401 status and a 200 reply with the
  // code UNAUTHENTICATED give the same text. The last two have a good account, so only the id can
  // be refused.
  const Case cases[] = {
      {{{401, "{}"}}, "com.me.t", "the registry rejected the credential (401)"},
      {{{200, R"({"errors":[{"message":"nope","extensions":{"code":"UNAUTHENTICATED"}}]})"}},
       "com.me.t",
       "the registry rejected the credential (401)"},
      {{{403, R"({"errors":[{"message":"x","extensions":{"reason":"ACCOUNT_NOT_REGISTERED"}}]})"}},
       "com.me.t",
       "this Orvane account is not registered with Tolmek yet: sign in to Tolmek once, then try again"},
      {{{200, account}}, "a/b", "`a/b` is not a template id"},
      {{{200, account}}, ".hidden", "`.hidden` is not a template id"},
  };
  for (const auto& c : cases) {
    reg.reply_sequence("Me", c.me);
    EXPECT_EQ(publish_template(c.id, "1.0.0-rc.1").error(), c.error) << c.id;
  }
  const auto me = reg.calls("Me");
  // One query for each case: a rejected credential is not tried again, and even a bad id is
  // refused only after the account has answered.
  ASSERT_EQ(me.size(), std::size(cases));
  EXPECT_EQ(me[0].authorization, "Bearer key-1");
  // The body is compared as exact text, so the line breaks and indentation inside the query and
  // the order of the members matter.
  EXPECT_EQ(me[0].body,
            R"({"variables":null,"query":"query Me {\n  kpm {\n    me {\n      id\n      handle\n      scopes\n)"
            R"(      gateSatisfied\n      namespaces {\n        prefix\n        verified\n      }\n    }\n  }\n}\n",)"
            R"("operationName":"Me"})");
  EXPECT_TRUE(reg.calls("BeginPublish").empty());
}

// The template package is built on its base from the registry listing and
// names the account as its author: the handle, else the id.
TEST_F(KpmPublish, ATemplateIsPublishedUnderTheAccountsName) {
  const std::string base_zip = test_support::ListingBuilder::package_zip(
      "com.me.base", "1.0.0",
      {{"Assets/Scene.unity", "scene"},
       {"Assets/Scene.unity.meta", "guid: 1"},
       {"Packages/manifest.json", "{}"},
       {"package.json.meta", "guid: 2"},
       {"ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n"}},
      R"({"kpmType":"template","type":"template"})");
  test_support::ListingBuilder listing;
  // The same bytes go into the listing entry and the download route, so what is listed and what is
  // fetched agree.
  listing.version("com.me.base", "1.0.0", reg.base_url() + "/archives/base.zip", base_zip);
  reg.listing(listing.json());
  // The handler holds its own copy of the archive.
  reg.service().server().route("GET", "/archives/base.zip", [base_zip](const test_support::HttpRequest&) {
    return test_support::HttpResponse::text(base_zip);
  });
  // The stored template names only its base, without a version; the listing supplies it.
  write_file(kpm_home / "templates" / "com.me.mine" / "template.kpmtemplate",
             R"({"kpmTemplate":1,"id":"com.me.mine","base":"com.me.base"})");
  accept_publications(reg);

  // The first text is a raw JSON member pasted into the account reply, the second is the author
  // expected from it.
  const std::pair<std::string, std::string> accounts[] = {{R"("handle":"ann")", "ann"}, {R"("handle":null)", "u-7"}};
  for (const auto& [handle, author] : accounts) {
    // Doubled braces stand for single ones in the format string; the lone pair takes the handle
    // member.
    reg.reply("Me", fmt::format(R"({{"data":{{"kpm":{{"me":{{"id":"u-7",{},"scopes":["kpm_publish"],)"
                                R"("gateSatisfied":true,"namespaces":[]}}}}}}}})",
                                handle));
    auto result = publish_template("com.me.mine", "2.0.0-rc.1");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->credential, boundary::kpm::PublishCredential::ApiKey);
    // Calls add up over the loop, so the last one belongs to this round.
    const auto begin = reg.calls("BeginPublish");
    ASSERT_FALSE(begin.empty());
    const std::string& body = begin.back().body;
    EXPECT_NE(body.find(R"("name":"com.me.mine","version":"2.0.0-rc.1")"), std::string::npos) << body;
    // The package's own manifest travels as a string inside the JSON body, so its quotes are
    // escaped. For the first account the search text is \"name\": \"ann\".
    EXPECT_NE(body.find(fmt::format(R"(\"name\": \"{}\")", author)), std::string::npos) << body;
  }
}

}  // namespace
