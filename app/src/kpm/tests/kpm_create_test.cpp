// New projects from templates: the folder name check, approvals of a
// template package, the version chosen for a bare package name, and the
// project recorded and resolved, against loopback repositories serving real
// template archives.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/config.hpp"
#include "kpm/commands/create.hpp"
#include "kpm/prefs.hpp"
#include "kpm_fixture.hpp"
#include "test-support/package_repos.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
namespace bk = boundary::kpm;
using test_support::PackageRepos;
using Names = std::vector<std::string>;
using Result = std::expected<bk::CreateProjectResult, std::string>;

// Names no publisher; used for the template whose source has to be approved first.
constexpr const char* template_members = R"({"kpmType":"template"})";
// With a verified publisher and the registry as source, the tests below create projects without
// sending any approval.
constexpr const char* verified_template =
    R"({"kpmType":"template","publisher":{"id":"pub-v","handle":"Vouched","verified":true}})";

// What each template archive holds. ProjectVersion.txt is where the editor version of a created
// project comes from, and there is no kpm-manifest.json, so one found later was written by the
// creation.
const PackageRepos::Files project_files = {
    {"Assets/Scene.unity", "scene"},
    {"Assets/Scene.unity.meta", "guid: 1"},
    {"Packages/manifest.json", "{}"},
    {"ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n"},
};

struct KpmCreate : KpmFixture {
  PackageRepos repos;
  fs::path parent = env.root() / "Projects";

  // The registry is the loopback server's "reg", and one foreign project is listed to show where
  // new entries go.
  KpmCreate() {
    set_registry(repos.base_url("reg"));
    write_config(R"({"launcher":{"projects":["/elsewhere/Other"]}})");
  }
  // Without parent_dir the project goes into the fixture's parent folder. Success covers two
  // outcomes, Created and a request for approval, so callers check which one they got.
  Result create(std::string template_id, std::string name, Names approve = {},
                std::optional<std::string> parent_dir = std::nullopt) {
    bk::CreateRequest request{std::move(template_id), parent_dir.value_or(parent.string()), std::move(name),
                              std::nullopt, std::move(approve)};
    return run(kpm::create_project(launcher(), std::move(request)));
  }
  Names listed() const {
    auto config = kpm_core::config::Config::load(kpm_home);
    return config ? kpm::load_prefs_section(*config).projects : Names{};
  }
};

TEST(KpmProjectFolder, RefusesNamesThatAreNoFolderName) {
  // Covers separators, blank names, the two dot names and characters Windows reserves. " .. " is
  // refused because the spaces are cut off before the check, which leaves "..".
  for (const char* name : {"a/b", " ", "", ".", "..", " .. ", "a\\b", "c:", "x*", "why?", "say\"", "<a", "b>", "p|q"}) {
    const auto folder = kpm::new_project_folder("/p", name);
    ASSERT_FALSE(folder) << name;
    EXPECT_EQ(folder.error(), "choose a project name without slashes or special characters") << name;
  }
  // Spaces around parent and name are dropped, inner ones kept: " /p " and " My Game " give "/p/My
  // Game". A leading dot, closing dots and a tab inside the name pass unchanged.
  for (const auto& [parent, name, folder] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {" /p ", " My Game ", "/p/My Game"},
           {"/p", ".hidden", "/p/.hidden"},
           {"/p", "dots..", "/p/dots.."},
           {"/p", "tab\there", "/p/tab\there"},
       }) {
    EXPECT_EQ(kpm::new_project_folder(parent, name), fs::path(folder)) << name;
  }
}

TEST_F(KpmCreate, MakesTheProjectListsItAndResolvesIt) {
  // Each offer but one has a reason to lose: 1.0.0 is older, 1.5.0 is yanked and 2.0.0-rc.1 is a
  // pre-release, which leaves 1.2.0.
  repos.offer("reg", "com.tpl", "1.0.0", verified_template, project_files);
  repos.offer("reg", "com.tpl", "1.2.0", verified_template, project_files);
  repos.offer("reg", "com.tpl", "1.5.0", verified_template, project_files, R"({"yanked":true})");
  repos.offer("reg", "com.tpl", "2.0.0-rc.1", verified_template, project_files);

  // Both the name and the parent are sent with spaces around them, so the trimming is checked
  // through the whole command as well.
  const Result made = create("com.tpl", " My Game ", {}, " " + parent.string() + " ");
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE(std::holds_alternative<bk::Created>(*made)) << records::to_text(*made).value();
  const auto& created = std::get<bk::Created>(*made);
  const fs::path folder = parent / "My Game";
  EXPECT_EQ(created.path, folder.string());
  EXPECT_EQ(created.template_id, "com.tpl");
  EXPECT_EQ(created.template_version, "1.2.0");  // the newest stable offer not withdrawn
  EXPECT_EQ(created.imports, Names{});
  EXPECT_EQ(created.warnings, Names{});
  EXPECT_EQ(created.editor.version, "2022.3.22f1");
  EXPECT_TRUE(std::holds_alternative<bk::Applied>(created.resolve));
  EXPECT_TRUE(fs::is_regular_file(folder / "Assets/Scene.unity"));
  // Not part of the template, so the creation itself has to have written it.
  EXPECT_TRUE(fs::is_regular_file(folder / "Packages/kpm-manifest.json"));
  EXPECT_EQ(listed(), (Names{folder.string(), "/elsewhere/Other"}));

  // A version given loads no listing; a folder that is not empty fails the creation.
  const Result pinned = create("com.tpl@2.0.0-rc.1", "Pinned");
  ASSERT_TRUE(pinned) << pinned.error();
  // The pre-release passed over for the bare name is taken when it is asked for by version.
  EXPECT_EQ(std::get<bk::Created>(*pinned).template_version, "2.0.0-rc.1");
  // Version 1.0.0 is on offer, so what fails is the folder made earlier in this test.
  const Result again = create("com.tpl@1.0.0", "My Game");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("My Game"), std::string::npos) << again.error();
}

TEST_F(KpmCreate, ATemplateFromAnUnapprovedSourceAsksFirst) {
  // Offered by a second repository and not by the registry, so the source counts as third-party.
  repos.offer("third", "com.tpl", "1.0.0", template_members, project_files);
  const std::string third = repos.listing_url("third");
  // Replaces the constructor's config: the repository is added and the project list starts empty.
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}}],"launcher":{{"projects":[]}}}})", third));

  const Result asked = create("com.tpl", "Game");
  ASSERT_TRUE(asked) << asked.error();
  // The request for approval is a successful result. Its key, "repo:" and the listing's address,
  // is what the caller sends back to agree.
  EXPECT_EQ(records::to_text(*asked).value(),
            fmt::format(R"({{"status":"needsApproval","items":[{{"name":"com.tpl","origin":"third-party",)"
                        R"("who":"{0}","key":"repo:{0}"}}]}})",
                        third));
  // Until the approval comes, neither the folder nor a list entry may exist.
  EXPECT_FALSE(fs::exists(parent / "Game"));
  EXPECT_EQ(listed(), Names{});

  // The same call with the key from the answer now goes through to the install.
  const Result made = create("com.tpl", "Game", {"repo:" + third});
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE(std::holds_alternative<bk::Created>(*made)) << records::to_text(*made).value();
  EXPECT_TRUE(std::holds_alternative<bk::Applied>(std::get<bk::Created>(*made).resolve));
  EXPECT_EQ(listed(), Names{(parent / "Game").string()});
}

// The new project's install step says which repositories it could not ask
// when none of the others offers a package the project asks for.
TEST_F(KpmCreate, AnInstallNobodyOffersNamesTheRepositoriesNotReached) {
  // A copy, since the shared files must stay as they are for the other tests. The added manifest
  // asks for a package that no repository offers.
  PackageRepos::Files files = project_files;
  files.emplace_back("Packages/kpm-manifest.json", R"({"dependencies":{"com.nobody":{"version":"^2.0.0"}}})");
  repos.offer("reg", "com.tpl", "1.0.0", verified_template, files);
  // An address on the same running server where nothing is served, so the answer is a 404 rather
  // than a failed connection.
  const std::string gone = repos.base_url("reg") + "/no-such-listing.json";
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}}]}})", gone));

  // The template itself comes from the registry, which is reachable; the refusal is about the
  // package its manifest asks for.
  const Result refused = create("com.tpl", "Game");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), fmt::format("com.nobody is not offered by any repository (the project asks for "
                                         "`^2.0.0`); {0}: unavailable: {0}: HTTP 404: Not Found",
                                         gone));
}

TEST_F(KpmCreate, ApprovalsSentStayWhenTheCreationFails) {
  // Nothing offers com.none, so the creation fails, yet the approval sent with it is kept.
  const Result failed = create("com.none@1.0.0", "Game", {"repo:https://r.example/kpm.json"});
  ASSERT_FALSE(failed);
  auto config = kpm_core::config::Config::load(kpm_home);
  ASSERT_TRUE(config);
  // Stored without the "repo:" prefix, which only tells what kind of approval a key is.
  EXPECT_EQ(config->approvals.repositories, Names{"https://r.example/kpm.json"});
  EXPECT_EQ(listed(), Names{"/elsewhere/Other"});

  // One good key and one bad one: the call is refused as a whole.
  const Result refused = create("com.none", "Game", {"repo:https://s.example/kpm.json", "nope"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "`nope` is not an approval");
  // Still only the first approval: the good key beside "nope" was not saved.
  EXPECT_EQ(kpm_core::config::Config::load(kpm_home)->approvals.repositories, Names{"https://r.example/kpm.json"});
}

}  // namespace
