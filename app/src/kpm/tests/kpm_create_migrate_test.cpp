// Taking over an MCK project: the packages that move, the Marrow ones that
// stay, the project listed first, and the change step's outcome, on real
// project folders against loopback repositories.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/config.hpp"
#include "kpm/commands/migrate.hpp"
#include "kpm/prefs.hpp"
#include "kpm_fixture.hpp"
#include "test-support/package_repos.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace kpm = orvane::kpm;
namespace bk = boundary::kpm;
using Names = std::vector<std::string>;

struct KpmMigrate : KpmFixture {
  test_support::PackageRepos repos;
  test_support::UnityProject project;

  // Starts with one foreign project in the list, so tests can see both that the new entry goes
  // first and that the old one stays. The editor version is set, but no MCK manifest: each test
  // writes its own.
  KpmMigrate() {
    set_registry(repos.base_url("reg"));
    project.editor_version("2022.3.22f1");
    write_config(R"({"launcher":{"projects":["/elsewhere/Other"]}})");
  }
  std::expected<bk::MigrationResult, std::string> migrate(const std::string& path) {
    return run(kpm::migrate_project(launcher(), path));
  }
  Names listed() const {
    auto config = kpm_core::config::Config::load(kpm_home);
    return config ? kpm::load_prefs_section(*config).projects : Names{};
  }
};

TEST_F(KpmMigrate, MarrowPackagesStayAndTheRestIsInstalled) {
  // Only com.x is on offer. The Marrow packages are in no repository here, so an attempt to
  // install them could not succeed.
  repos.offer("reg", "com.x", "1.0.0", test_support::PackageRepos::verified);
  struct Case {
    const char* mpm;
    Names moved;
    Names kept;
    std::vector<bk::NameVersion> installed;
  };
  // Both cases run on the same project, the second over what the first left behind. In the first
  // nothing moves, so nothing is installed; in the second com.x moves, and its range ^1.0.0
  // resolves to 1.0.0.
  for (const Case& c : {
           Case{R"({"dependencies":{"com.marrow.core":{"version":"1.0.0"},"com.marrow.ui":{"version":"2.0.0"}}})",
                {},
                {"com.marrow.core", "com.marrow.ui"},
                {}},
           Case{R"({"dependencies":{"com.marrow.core":{"version":"1.0.0"},"com.x":{"version":"^1.0.0"}}})",
                {"com.x"},
                {"com.marrow.core"},
                {{"com.x", "1.0.0"}}},
       }) {
    project.mpm_manifest(c.mpm);
    const auto result = migrate(project.path().string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->moved, c.moved) << c.mpm;
    EXPECT_EQ(result->kept_in_mpm, c.kept) << c.mpm;
    // The step's outcome is a variant, and the next line's std::get would throw on another
    // alternative, so the test stops here and prints what came instead.
    ASSERT_TRUE(std::holds_alternative<bk::Applied>(result->resolve)) << records::to_text(result->resolve).value();
    EXPECT_EQ(std::get<bk::Applied>(result->resolve).installed, c.installed) << c.mpm;
    // Holds after the second round too: migrating a project already on the list does not add it
    // twice.
    EXPECT_EQ(listed(), (Names{project.path().string(), "/elsewhere/Other"}));
  }
  EXPECT_TRUE(project.exists("Packages/com.x/package.json"));
  // The old manifest stays in place, as Marrow packages are still kept in it.
  EXPECT_TRUE(project.exists("Packages/mpm-manifest.json"));
}

// With the registry out of reach, a package nobody else offers may well be
// there: the failure names the registry after its own text.
TEST_F(KpmMigrate, APackageNobodyOffersNamesTheRepositoriesNotReached) {
  const std::string gone = repos.listing_url("reg");  // nothing offered: no listing
  project.mpm_manifest(R"({"dependencies":{"com.acme.tool":{"version":"^2.0.0"}}})");
  const auto refused = migrate(project.path().string());
  ASSERT_FALSE(refused);
  // The address appears twice because the text naming the repository is followed by the error's
  // own text, which starts with the address as well.
  EXPECT_EQ(refused.error(), fmt::format("com.acme.tool is not offered by any repository (the project asks for "
                                         "`^2.0.0`); {0}: unavailable: {0}: HTTP 404: Not Found",
                                         gone));
}

TEST_F(KpmMigrate, RefusalsChangeNothing) {
  // The fixture's project has an editor version but no MCK manifest, so it gets past the project
  // check and fails on the manifest.
  const auto not_mck = migrate(project.path().string());
  ASSERT_FALSE(not_mck);
  EXPECT_EQ(not_mck.error(),
            fmt::format("{} has no Packages/mpm-manifest.json; nothing to migrate", project.path().string()));
  // This folder does not exist, which is reported as not being a Unity project rather than as a
  // missing manifest.
  const auto not_project = migrate((env.root() / "nowhere").string());
  ASSERT_FALSE(not_project);
  EXPECT_NE(not_project.error().find("is not a Unity project"), std::string::npos) << not_project.error();
  // Checked after both refusals: the list is as the constructor wrote it, and no new manifest was
  // begun in the real project.
  EXPECT_EQ(listed(), Names{"/elsewhere/Other"});
  EXPECT_FALSE(project.exists("Packages/kpm-manifest.json"));
}

}  // namespace
