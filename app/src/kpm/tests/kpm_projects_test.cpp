// The known projects and a project's detail page, on real Unity project
// folders, a real package-manager home and a loopback registry.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/repo_client.hpp"
#include "kpm/commands/projects.hpp"
#include "kpm/listings.hpp"
#include "kpm_fixture.hpp"
#include "records/records.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
using test_support::HttpRequest;
using test_support::HttpResponse;

// Checks two things against real folders: how adding, forgetting and opening projects changes the
// list in the launcher configuration, and what a project's detail page is assembled from. The
// fixture points the registry at a loopback server, and each test seeds the configuration or a
// project folder before it calls a command. Results are compared as JSON text, so the order of
// entries and explicit nulls count as much as the values. The configuration is read back from its
// text after a command, not from state held in memory.
std::string json(const auto& record) { return records::to_text(record).value(); }

struct KpmProjects : KpmFixture {
  test_support::HttpServer server;
  // The server member is constructed before this body runs, so its address is already known here.
  KpmProjects() { set_registry(server.url("/reg")); }

  // Reads the configuration afresh on each call and keeps the stored order. A text that does not
  // parse and a missing member both give an empty list, so an empty result alone does not tell
  // them apart.
  std::vector<std::string> known() {
    auto config = records::parse(read_config());
    std::vector<std::string> out;
    if (!config || !config->find("launcher") || !config->find("launcher")->find("projects")) return out;
    for (const auto& p : config->find("launcher")->find("projects")->as_array()) out.push_back(p.as_string());
    return out;
  }
  // Writes a configuration that holds nothing but launcher.projects, so settings written earlier
  // are not carried over.
  void know(const std::vector<std::string>& projects) {
    write_config(R"({"launcher":{"projects":)" + records::to_text(projects).value() + "}}");
  }
  // A failure is recorded without ending the test, and an empty detail is returned so that the
  // caller's checks can still run.
  boundary::kpm::ProjectDetail detail(const fs::path& project) {
    auto got = run(kpm::project_detail(launcher(), project));
    EXPECT_TRUE(got.has_value()) << got.error();
    return got ? std::move(*got) : boundary::kpm::ProjectDetail{};
  }
};

TEST_F(KpmProjects, OneEntryPerProjectKeyMostRecentFirst) {
  const fs::path w = env.root() / "w";
  test_support::UnityProject proj(w / "Proj");
  // Proj and proj are two folders only where the file system tells letter case apart.
  test_support::UnityProject lower(w / "proj");
  test_support::UnityProject other(w / "Other");
  know({(w / "Proj").string(), other.path().string()});

  // The trailing slash is the point: the project is already listed without it.
  auto added = kpm::add_project(launcher(), (w / "Proj/").string());
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->path, (w / "Proj/").string());
  EXPECT_EQ(added->name, "Proj");
  // The new spelling replaced the old entry and moved to the front. The key ignores the trailing
  // slash, while the stored text keeps it.
  EXPECT_EQ(known(), (std::vector<std::string>{(w / "Proj/").string(), other.path().string()}));

  // Letter case makes another folder here.
  ASSERT_TRUE(kpm::add_project(launcher(), lower.path()));
  EXPECT_EQ(known(), (std::vector<std::string>{lower.path().string(), (w / "Proj/").string(), other.path().string()}));
  // Forgetting goes by the same key: the path without a slash removes the entry stored with one.
  ASSERT_TRUE(kpm::forget_project(config_lock(), w / "Proj"));
  EXPECT_EQ(known(), (std::vector<std::string>{lower.path().string(), other.path().string()}));

  // Not listed, not even a folder: the configuration is still written again.
  write_config(R"({ "launcher" : { "projects" : [ "/a" ] } })");
  ASSERT_TRUE(kpm::forget_project(config_lock(), "/nowhere/at/all"));
  // The extra spaces in the seeded text do not survive a rewrite, so a different text with the
  // same entry shows that the file was written.
  EXPECT_NE(read_config(), R"({ "launcher" : { "projects" : [ "/a" ] } })");
  EXPECT_EQ(known(), std::vector<std::string>{"/a"});

  test_support::TempDir plain;
  EXPECT_EQ(kpm::add_project(launcher(), plain.path()).error(),
            plain.path().string() + " is not a Unity project (no ProjectSettings/ProjectVersion.txt)");
  write_config("not json");
  // A configuration that does not parse makes the command fail instead of counting as an empty
  // list.
  EXPECT_FALSE(kpm::forget_project(config_lock(), "/a"));
}

TEST_F(KpmProjects, TheDetailJoinsRequestsLocksInstalledPackagesAndListings) {
  test_support::ListingBuilder listing;
  listing.version("com.a", "1.1.0", "https://cdn.example/a.zip", "zip", R"({"displayName":"A listed"})");
  // The newer com.a has no display name here, and the installed copy below has its own, so the
  // name on the page shows which source was used.
  listing.version("com.a", "1.2.0", "https://cdn.example/a.zip", "zip");
  listing.version("com.b", "2.0.0", "https://cdn.example/b.zip", "zip", R"({"displayName":"B old"})");
  listing.version("com.b", "2.1.0", "https://cdn.example/b.zip", "zip", R"({"displayName":"B listed"})");
  server.route("GET", "/reg/kpm.json",
               [body = listing.json()](const HttpRequest&) { return HttpResponse::json(body); });
  // The registry's listing in the cache: from now on every listing comes from there.
  ASSERT_TRUE(run(kpm_core::repo::load_listings(run(kpm::listings(launcher(), false))->ctx, {})));
  // Filling the cache made requests; clearing them lets the count below cover the detail alone.
  server.clear_requests();

  test_support::UnityProject project;
  // Each package stands for one case: com.b is only requested, com.a is requested, locked and
  // installed, com.c is only locked, and com.d and the odd folder are installed without being in
  // the manifest.
  project.editor_version("6000.5.9f1")
      .kpm_manifest(R"({"repositories":["https://never.example/kpm.json"],)"
                    R"("dependencies":{"com.b":{"version":"^2.0.0"},"com.a":{"version":"^1.0.0"}},)"
                    R"("locked":{"com.c":{"version":"1.0.0"},)"
                    R"("com.a":{"version":"1.1.0","repository":"https://r.example/kpm.json"}}})")
      .package("com.a", "1.1.0", R"("displayName":"A here")")
      .package("com.d", "0.1.0", R"("displayName":"D")")
      .package_json("odd", R"({"name":"../odd","version":"3.0.0"})");
  know({"/elsewhere"});

  const auto d = detail(project.path());
  // The page was built without asking the registry.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(json(d.summary), json(kpm::project_summary(project.path())));
  // Requested packages come first in manifest order, then the one that is only locked. The
  // installed display name wins over the listed one, com.b falls back to its listing, and com.c
  // has neither and gets null.
  EXPECT_EQ(
      json(d.packages),
      R"([{"name":"com.b","displayName":"B listed","requested":"^2.0.0","locked":null,"installed":null,"repository":null},)"
      R"({"name":"com.a","displayName":"A here","requested":"^1.0.0","locked":"1.1.0","installed":"1.1.0",)"
      R"("repository":"https://r.example/kpm.json"},)"
      R"({"name":"com.c","displayName":null,"requested":null,"locked":"1.0.0","installed":null,"repository":null}])");
  // The name ../odd does not become part of a path: its entry points at the Packages folder
  // itself.
  EXPECT_EQ(json(d.local_packages),
            records::to_text(std::vector<boundary::kpm::LocalPackage>{
                                 {"com.d", "0.1.0", "D", (project / "Packages/com.d").string()},
                                 {"../odd", "3.0.0", std::nullopt, (project / "Packages").string()}})
                .value());
  EXPECT_EQ(d.repositories, std::vector<std::string>{"https://never.example/kpm.json"});
  // com.b counts as an update although nothing is installed, since 2.1.0 is the highest listed
  // version in ^2.0.0. For com.a, 1.1.0 goes to 1.2.0 within ^1.0.0.
  EXPECT_EQ(json(d.updates), R"([{"name":"com.b","installed":null,"wanted":"2.1.0","latest":"2.1.0"},)"
                             R"({"name":"com.a","installed":"1.1.0","wanted":"1.2.0","latest":"1.2.0"}])");
  EXPECT_FALSE(d.problems.empty());
  EXPECT_EQ(d.editor.version, "6000.5.9f1");
  // Reading from the cache is the plan: only the repository never cached is a warning.
  ASSERT_EQ(d.warnings.size(), 1u) << d.warnings[0];
  EXPECT_TRUE(d.warnings[0].starts_with("https://never.example/kpm.json: ")) << d.warnings[0];
  // Asking for the detail also records the project, in front of the one known before.
  EXPECT_EQ(known(), (std::vector<std::string>{project.path().string(), "/elsewhere"}));

  // A check that cannot run is the one problem.
  project.unity_manifest("{");
  // The detail still succeeds with an unreadable Unity manifest; the failure appears as a problem
  // on the page.
  const auto broken = detail(project.path());
  ASSERT_EQ(broken.problems.size(), 1u);
  EXPECT_NE(broken.problems[0].find("manifest.json"), std::string::npos) << broken.problems[0];
}

TEST_F(KpmProjects, AnUnmanagedProjectShowsOnlyItsInstalledPackages) {
  test_support::UnityProject project;
  // No kpm manifest is written, which is what makes the project unmanaged. With nothing requested
  // or locked, both packages end up in the local list.
  project.package("com.a", "1.0.0").package("com.b", "2.0.0", R"("displayName":"B")");
  project.unity_manifest("{");  // no check runs for an unmanaged project
  const auto d = detail(project.path());
  EXPECT_EQ(json(d.packages), "[]");
  EXPECT_EQ(json(d.updates), "[]");
  EXPECT_EQ(json(d.repositories), "[]");
  EXPECT_EQ(json(d.problems), "[]");
  EXPECT_EQ(json(d.local_packages),
            records::to_text(std::vector<boundary::kpm::LocalPackage>{
                                 {"com.a", "1.0.0", std::nullopt, (project / "Packages/com.a").string()},
                                 {"com.b", "2.0.0", "B", (project / "Packages/com.b").string()}})
                .value());
  // No editor version was set on this project, so each editor field is null instead of the object
  // being left out.
  EXPECT_EQ(json(d.editor), R"({"version":null,"revision":null,"installed":null,"hubInstallUrl":null})");
}

}  // namespace
