// Changing a project's packages: the repository choice of an add, the
// default range, approvals, the refusals, and repairs, against loopback
// repositories serving real archives into real Unity project folders.
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/project.hpp"
#include "kpm-core/repo.hpp"
#include "kpm/commands/change.hpp"
#include "kpm_fixture.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/package_repos.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
namespace bk = boundary::kpm;
using test_support::PackageRepos;
using Change = std::expected<bk::ChangeOutcome, std::string>;
using NameVersions = std::vector<bk::NameVersion>;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

// Drives package changes end to end: a test offers packages from loopback repositories, writes a
// config and project manifests to disk, calls `project_change`, then compares the answer with the
// files left behind. The answer is either an error text or an outcome, and an outcome may be a
// finished change or a question, such as which repository to use or which sources to approve. A
// question is settled by sending the request again with the choice or the approval keys added. The
// repositories and the config have to be set up before the change starts, since it works from what
// they hold at that moment. The default-range test stands apart: it builds listings in memory and
// needs neither server nor project.
constexpr const char* community_without_publisher = "{}";

// The repository called `reg` is the registry here, because the constructor makes its address the
// registry's. A further one, such as `third`, has to be passed to `configure` by its listing URL,
// and its packages then count as third-party and need approval.
struct KpmChange : KpmFixture {
  PackageRepos repos;
  test_support::UnityProject project;

  KpmChange() {
    set_registry(repos.base_url("reg"));
    project.editor_version("2022.3.22f1");
  }

  // Writes the repositories and approvals as one JSON config. `approvals` is pasted in as raw JSON
  // and the URLs are not escaped, so callers must pass valid JSON and URLs without quotes or
  // backslashes. An empty list gives `"repositories":[]`, which leaves the registry as the only
  // source.
  void configure(const std::vector<std::string>& repositories, const std::string& approvals = "{}") {
    std::string list;
    for (const auto& url : repositories) list += (list.empty() ? "" : ",") + fmt::format(R"({{"url":"{}"}})", url);
    write_config(fmt::format(R"({{"repositories":[{}],"approvals":{}}})", list, approvals));
  }

  // Hands back the answer unjudged. A value does not mean the project was changed, since a
  // question is a value too, so callers must also look at which outcome it holds.
  Change change(bk::ChangeOp op, std::vector<std::string> approve = {}) {
    return run(kpm::project_change(launcher(), project.path().string(), std::move(op), std::move(approve)));
  }
  // For changes that have to go through without a question. Anything else is recorded as a test
  // failure and an empty result is returned, so the caller carries on with an empty `installed`
  // and later clean-up steps still run.
  bk::Applied applied(bk::ChangeOp op, std::vector<std::string> approve = {}) {
    auto outcome = change(std::move(op), std::move(approve));
    // The streamed `error()` is evaluated only when the expectation fails, which is what makes it
    // valid here: an outcome that holds a value has no error to read.
    EXPECT_TRUE(outcome) << outcome.error();
    if (outcome && std::holds_alternative<bk::Applied>(*outcome)) return std::get<bk::Applied>(*outcome);
    if (outcome) ADD_FAILURE() << records::to_text(*outcome).value();
    return {};
  }

  // Loads the manifest from disk on each call, so comparisons see what the change really wrote and
  // not a copy from before it. A manifest that fails to load is reported and replaced by an empty
  // one.
  kpm_core::project::ProjectManifest saved() const {
    auto manifest = kpm_core::project::ProjectManifest::load(project.path());
    EXPECT_TRUE(manifest);
    return manifest ? *manifest : kpm_core::project::ProjectManifest{};
  }
  // Lists folders as well as files, so an empty folder left behind also shows up in a comparison.
  // Paths are relative to the project.
  Names package_files() const {
    Names out;
    for (const auto& entry : fs::recursive_directory_iterator(project / "Packages"))
      out.push_back(fs::relative(entry.path(), project.path()).string());
    // Directory iteration has no specified order, so without sorting two listings of the same tree
    // could compare unequal.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(KpmChange, AddAsksWhichRepositoryThenFollowsTheChoice) {
  // The two archives hold the same path with different text, so reading the file later tells which
  // repository the package came from. The third-party version is the higher one, which shows that
  // a newer offer does not settle the choice by itself.
  repos.offer("reg", "com.x", "1.0.0", PackageRepos::verified, {{"Runtime/X.cs", "class X {}"}});
  repos.offer("third", "com.x", "1.1.0", "{}", {{"Runtime/X.cs", "class X2 {}"}});
  configure({repos.listing_url("third")});

  const Change asked = change(bk::Add{"com.x", std::nullopt, false, std::nullopt, false});
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(records::to_text(*asked).value(),
            fmt::format(R"({{"status":"chooseRepository","name":"com.x","repositories":["{}","{}"]}})",
                        repos.listing_url("reg"), repos.listing_url("third")));
  // The question comes before any work: no manifest has been created and no archive requested.
  EXPECT_FALSE(project.exists("Packages/kpm-manifest.json"));
  EXPECT_EQ(repos.archive_requests(), 0u);

  // The registry chosen, spelt with a trailing "/": its lock names no repository.
  const auto from_registry = applied(bk::Add{"com.x", "  ", false, repos.listing_url("reg") + "/", false});
  EXPECT_EQ(from_registry.installed, (NameVersions{{"com.x", "1.0.0"}}));
  EXPECT_EQ(project.read("Packages/com.x/Runtime/X.cs"), "class X {}");
  // The range given was only blanks, which counts as none, so the default is written. It is built
  // from the chosen repository's newest version, 1.0.0, and not from the 1.1.0 offered elsewhere.
  EXPECT_EQ(saved().dependencies.find("com.x")->version, "^1.0.0");
  EXPECT_EQ(*saved().locked.find("com.x"), (kpm_core::project::LockedPackage{"1.0.0", {}, std::nullopt}));

  // Now locked, a second add asks nothing; naming the other repository moves
  // the package there once it is approved.
  const Change again = change(bk::Add{"com.x", "^1.0.0", false, std::nullopt, false});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(std::holds_alternative<bk::Applied>(*again)) << records::to_text(*again).value();
  // The approval travels with the request. Without it the answer would be a question, since the
  // new source is a third-party repository that has not been approved yet.
  const auto moved = applied(bk::Add{"com.x", std::nullopt, false, repos.listing_url("third") + "/", false},
                             {"repo:" + repos.listing_url("third")});
  EXPECT_EQ(moved.installed, (NameVersions{{"com.x", "1.1.0"}}));
  EXPECT_EQ(project.read("Packages/com.x/Runtime/X.cs"), "class X2 {}");
  // The lock now names the repository, spelt without the trailing "/" that the request carried.
  EXPECT_EQ(*saved().locked.find("com.x"), (kpm_core::project::LockedPackage{"1.1.0", {}, repos.listing_url("third")}));
  EXPECT_EQ(project.read("Packages/kpm-manifest.json").find("0.0.0"), std::string::npos);
}

// Each row becomes a listing that is parsed, indexed and asked for a range. The URLs only label
// the offers, and nothing is fetched from them.
TEST(KpmDefaultRange, TakesTheNewestUnwithdrawnOffer) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> offers;  // (version, extra members)
    bool prerelease;
    std::optional<std::string> range;
  };
  // A stable version from 1.0.0 up gets a caret, while 0.x versions and prereleases are pinned
  // exactly. With 1.9.0 and 2.0.0-rc.1 on offer the answer is `^1.9.0`, or `2.0.0-rc.1` when
  // prereleases are wanted; a prerelease that is the sole offer is taken even when they are not.
  // Yanked versions are passed over, and if nothing else is left there is no range.
  const std::vector<Case> cases = {
      {{{"1.4.2", "{}"}, {"1.3.0", "{}"}}, false, "^1.4.2"},
      {{{"0.3.1", "{}"}}, false, "0.3.1"},
      {{{"1.9.0", "{}"}, {"2.0.0-rc.1", "{}"}}, false, "^1.9.0"},
      {{{"1.9.0", "{}"}, {"2.0.0-rc.1", "{}"}}, true, "2.0.0-rc.1"},
      {{{"2.0.0-rc.1", "{}"}}, false, "2.0.0-rc.1"},
      {{{"1.0.0", R"({"yanked":true})"}, {"0.9.0", R"({"yanked":true})"}}, false, std::nullopt},
      {{{"1.0.0", R"({"yanked":true})"}, {"0.9.0", "{}"}}, false, "0.9.0"},
  };
  for (const auto& c : cases) {
    test_support::ListingBuilder listing;
    for (const auto& [version, extra] : c.offers)
      listing.version("com.p", version, "https://cdn.example/p.zip", "z", extra);
    auto parsed = kpm_core::repo::parse_listing(listing.json());
    ASSERT_TRUE(parsed) << parsed.error().message();
    kpm_core::repo::ListingSet::Index index;
    index.add_listing({"https://a.example/kpm.json", false}, *parsed);
    EXPECT_EQ(kpm::default_range(index, "com.p", c.prerelease, std::nullopt), c.range) << listing.json();
  }

  // With a repository given, only its offers count (compared without trailing "/").
  test_support::ListingBuilder a, b;
  a.version("com.p", "3.0.0", "https://cdn.example/a.zip", "z");
  b.version("com.p", "2.5.0", "https://cdn.example/b.zip", "z");
  kpm_core::repo::ListingSet::Index index;
  index.add_listing({"https://a.example/kpm.json", false}, *kpm_core::repo::parse_listing(a.json()));
  index.add_listing({"https://b.example/kpm.json", false}, *kpm_core::repo::parse_listing(b.json()));
  // Both slashes at the end are ignored, so this matches the second repository and gives its
  // 2.5.0. Without a repository the newest offer of the two wins, which is 3.0.0.
  EXPECT_EQ(kpm::default_range(index, "com.p", false, "https://b.example/kpm.json//"), "^2.5.0");
  EXPECT_EQ(kpm::default_range(index, "com.p", false, std::nullopt), "^3.0.0");
  EXPECT_EQ(kpm::default_range(index, "com.q", true, std::nullopt), std::nullopt);
}

TEST_F(KpmChange, ApprovalsAreSavedWhollyOrNotAtAll) {
  configure({});
  // The config's full text is kept, so a rewrite that only changed its layout would be noticed as
  // well.
  const std::string before = read_config();
  // The first two rows put a well-formed key before the bad one. That key must not be saved
  // either, so the whole list has to be checked before anything is written. A bare `repo` or
  // `publisher` without a colon and a value is refused too.
  for (const auto& [keys, text] : std::vector<std::pair<Names, std::string>>{
           {{"repo:https://r.example/kpm.json", "bogus"}, "`bogus` is not an approval"},
           {{"publisher:p1", "repo"}, "`repo` is not an approval"},
           {{"publisher"}, "`publisher` is not an approval"},
       }) {
    const Change refused = change(bk::Resolve{}, keys);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), text);
    EXPECT_EQ(read_config(), before);
  }

  // A key already stored is not stored twice; the approvals stay when the change then fails.
  applied(bk::Resolve{}, {"publisher:p1"});
  // The repository key is new in this failing call, so finding it in the config afterwards shows
  // that approvals are stored before the removal is judged.
  const Change failed = change(bk::Remove{"com.none"}, {"publisher:p1", "repo:https://r.example/kpm.json"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the project does not ask for com.none");
  auto config = kpm_core::config::Config::load(kpm_home);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->approvals.publishers, Names{"p1"});
  EXPECT_EQ(config->approvals.repositories, Names{"https://r.example/kpm.json"});
}

TEST_F(KpmChange, SourcesNeedOneApprovalEach) {
  // Two packages share the third-party repository and two share the publisher `pub-c`, so four
  // packages need only two approvals. `com.a` has a verified publisher of its own, yet it is still
  // approved by repository, because that is where it comes from.
  repos.offer("third", "com.a", "1.0.0", R"({"publisher":{"id":"pub-a","handle":"A","verified":true}})");
  repos.offer("third", "com.b", "2.0.0");
  repos.offer("reg", "com.c", "1.0.0", R"({"publisher":{"id":"pub-c","handle":"C"}})");
  repos.offer("reg", "com.d", "1.0.0", R"({"publisher":{"id":"pub-c","handle":"C"}})");
  configure({repos.listing_url("third")});
  project.kpm_manifest(R"({"dependencies":{"com.a":{"version":"^1.0.0"},"com.b":{"version":"^2.0.0"},)"
                       R"("com.c":{"version":"^1.0.0"},"com.d":{"version":"^1.0.0"}}})");
  const std::string manifest_before = project.read("Packages/kpm-manifest.json");

  const Change asked = change(bk::Resolve{});
  ASSERT_TRUE(asked) << asked.error();
  // An item carries the name of the first package that needs its key, `com.a` and `com.c`, while
  // `install` lists all four. One piece uses the raw string delimiter `j` because its text
  // contains `)"`, which would end a plain raw string early.
  EXPECT_EQ(records::to_text(*asked).value(),
            fmt::format(R"({{"status":"needsApproval","items":[)"
                        R"({{"name":"com.a","origin":"third-party","who":"{0}","key":"repo:{0}"}},)"
                        R"j({{"name":"com.c","origin":"community","who":"C (pub-c)","key":"publisher:pub-c"}}],)j"
                        R"("install":[["com.a","1.0.0"],["com.b","2.0.0"],["com.c","1.0.0"],["com.d","1.0.0"]]}})",
                        repos.listing_url("third")));
  EXPECT_EQ(project.read("Packages/kpm-manifest.json"), manifest_before);
  EXPECT_EQ(repos.archive_requests(), 0u);

  // The same request is sent again with both keys from the question, and now all four packages are
  // installed.
  const auto done = applied(bk::Resolve{}, {"repo:" + repos.listing_url("third"), "publisher:pub-c"});
  EXPECT_EQ(done.installed.size(), 4u);
  EXPECT_TRUE(project.exists("Packages/com.d/package.json"));
}

TEST_F(KpmChange, ACommunityPackageWithoutPublisherFailsTheWholeChange) {
  repos.offer("third", "com.a", "1.0.0");
  // Extra members of `{}` leave this registry package without a publisher, so there is no key that
  // could approve it. `com.a` would normally raise an approval question in the same change, but
  // the refusal takes precedence over asking.
  repos.offer("reg", "com.n", "1.0.0", community_without_publisher);
  configure({repos.listing_url("third")});
  project.kpm_manifest(R"({"dependencies":{"com.a":{"version":"^1.0.0"},"com.n":{"version":"^1.0.0"}}})");
  const Change refused = change(bk::Resolve{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), fmt::format("com.n comes from {} with no publisher, so it cannot be approved; the "
                                         "registry must name its publisher",
                                         repos.listing_url("reg")));
}

TEST_F(KpmChange, RefusedRequestsLeaveTheProjectAlone) {
  repos.offer("reg", "com.req", "1.0.0", PackageRepos::verified);
  repos.offer("reg", "com.gone", "1.0.0", R"({"yanked":true})");
  configure({});
  // The two packages are opposite halves: `com.req` is asked for but not locked, and `com.dep` is
  // locked but not asked for. A removal goes by what the project asks for and an upgrade by what
  // is locked, so each is refused for its own package.
  project.kpm_manifest(R"({"dependencies":{"com.req":{"version":"^1.0.0"}},)"
                       R"("locked":{"com.dep":{"version":"1.0.0","dependencies":{}}}})");
  const std::string before = project.read("Packages/kpm-manifest.json");
  const auto add = [](std::string name, std::optional<std::string> range = std::nullopt,
                      std::optional<std::string> repository = std::nullopt) {
    return bk::ChangeOp(bk::Add{std::move(name), std::move(range), false, std::move(repository), false});
  };
  // `com.gone` has only a yanked version, which for an add without a range is the same as not
  // being offered. `else.example` is not a configured repository, so it offers nothing, although
  // the registry does have `com.req`.
  const std::vector<std::pair<bk::ChangeOp, std::string>> cases = {
      {bk::Remove{"com.dep"}, "the project does not ask for com.dep"},
      {bk::Upgrade{"com.req"}, "com.req is not installed in this project"},
      {add("../x"), "`../x` is not a package name"},
      {add("com.req", "^^1"), "`^^1` is not a semver range"},
      {add("com.req", std::nullopt, "https://else.example/kpm.json"),
       "https://else.example/kpm.json does not offer com.req"},
      {add("com.gone"), "no repository offers com.gone"},
      {add("com.nobody"), "no repository offers com.nobody"},
  };
  for (const auto& [op, text] : cases) {
    const Change refused = change(op);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), text);
    // The cases share one project, so the manifest is compared after each of them; a refusal that
    // wrote something would otherwise change the starting point of the next case.
    EXPECT_EQ(project.read("Packages/kpm-manifest.json"), before);
  }

  // A range of a package nobody offers goes to the resolution, whose error it is.
  const Change unresolved = change(add("com.nobody", "^1.0.0"));
  ASSERT_FALSE(unresolved);
  EXPECT_NE(unresolved.error().find("com.nobody"), std::string::npos) << unresolved.error();

  // Calls `project_change` directly because `change` is tied to the fixture's own project folder.
  const Change not_a_project =
      run(kpm::project_change(launcher(), (env.root() / "nowhere").string(), bk::Resolve{}, {}));
  ASSERT_FALSE(not_a_project);
  EXPECT_NE(not_a_project.error().find("is not a Unity project"), std::string::npos) << not_a_project.error();
}

// A package nobody offers may be in a repository that could not be asked:
// the refusal names those, and only those.
TEST_F(KpmChange, AnAddNobodyOffersNamesTheRepositoriesNotReached) {
  // Both working repositories offer something, so they have listings that can be read and must
  // stay out of the refusal.
  repos.offer("third", "com.a", "1.0.0");
  repos.offer("reg", "com.r", "1.0.0", PackageRepos::verified);
  // The path is on the running server but has no listing, so the repository answers with a 404
  // instead of failing to connect, and the refusal can quote that status.
  const std::string gone = repos.base_url("reg") + "/no-such-listing.json";
  configure({repos.listing_url("third"), gone});
  project.kpm_manifest(R"({"dependencies":{}})");
  const Change refused = change(bk::Add{"com.nobody", std::nullopt, false, std::nullopt, false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            fmt::format("no repository offers com.nobody; {0}: unavailable: {0}: HTTP 404: Not Found", gone));
}

// The same holds wherever the project is resolved: a resolve, and an upgrade
// of one package or of all.
TEST_F(KpmChange, AResolutionNobodyOffersNamesTheRepositoriesNotReached) {
  repos.offer("reg", "com.r", "1.0.0", PackageRepos::verified);
  const std::string gone = repos.base_url("reg") + "/no-such-listing.json";
  configure({gone});
  for (const bk::ChangeOp& op : std::vector<bk::ChangeOp>{bk::Resolve{}, bk::Upgrade{}, bk::Upgrade{"com.nobody"}}) {
    // The manifest is written anew in each round so that the three operations start alike. The
    // entry is locked because upgrading one package requires it, and the locked 2.0.0 does not
    // rescue the plain resolve, since no repository offers it.
    project.kpm_manifest(R"({"dependencies":{"com.nobody":{"version":"^2.0.0"}},)"
                         R"("locked":{"com.nobody":{"version":"2.0.0","dependencies":{}}}})");
    const Change refused = change(op);
    ASSERT_FALSE(refused) << records::to_text(op).value();
    EXPECT_EQ(refused.error(), fmt::format("com.nobody is not offered by any repository (the project asks for "
                                           "`^2.0.0`); {0}: unavailable: {0}: HTTP 404: Not Found",
                                           gone));
  }
}

TEST_F(KpmChange, AnMckProjectOnlyTakesAnAddAlongside) {
  repos.offer("reg", "com.x", "1.0.0", PackageRepos::verified);
  configure({});
  // This manifest alone is enough to mark the project as set up with MCK; there is no kpm manifest
  // yet.
  project.mpm_manifest(R"({"dependencies":{"com.marrow.core":{"version":"1.0.0"}}})");
  const auto add = [](bool alongside) {
    return bk::ChangeOp(bk::Add{"com.x", std::nullopt, false, std::nullopt, alongside});
  };
  // The MCK refusal comes before the operation's own checks: removing or upgrading `com.x`, which
  // this project never had, gives this text and not the one about a missing package.
  for (const bk::ChangeOp& op : std::vector<bk::ChangeOp>{bk::Remove{"com.x"}, bk::Upgrade{"com.x"}, bk::Upgrade{},
                                                          bk::Resolve{}, bk::Repair{}, add(false)}) {
    const Change refused = change(op);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "this project was set up with MCK; migrate it first");
  }
  EXPECT_FALSE(project.exists("Packages/kpm-manifest.json"));
  EXPECT_EQ(applied(add(true)).installed, (NameVersions{{"com.x", "1.0.0"}}));
  // Adding alongside leaves the MCK manifest in place, so both manifests exist afterwards.
  EXPECT_TRUE(project.exists("Packages/mpm-manifest.json"));
}

// The installed copy carries a file its archive lacks, so a reinstall shows.
struct KpmRepair : KpmChange {
  // Sets up the damage a repair has to deal with. `com.x` is installed with a stray file and
  // without the `Runtime/X.cs` of its archive, `com.y` is locked but has no folder, and a work
  // folder from an earlier repair is still lying around.
  KpmRepair() {
    repos.offer("reg", "com.x", "1.0.0", PackageRepos::verified, {{"Runtime/X.cs", "class X {}"}});
    repos.offer("reg", "com.y", "2.0.0", PackageRepos::verified);
    configure({});
    project
        .kpm_manifest(R"({"dependencies":{"com.x":{"version":"^1.0.0"},"com.y":{"version":"^2.0.0"}},)"
                      R"("locked":{"com.x":{"version":"1.0.0","dependencies":{}},)"
                      R"("com.y":{"version":"2.0.0","dependencies":{}}}})")
        .package("com.x", "1.0.0")
        .file("Packages/com.x/Broken.txt", "left over")
        .file("Packages/.kpm/repair-com.x/stale.txt", "from an earlier run");
  }
};

TEST_F(KpmRepair, ReinstallsEveryLockedPackage) {
  const auto done = applied(bk::Repair{});
  EXPECT_EQ(done.installed, (NameVersions{{"com.x", "1.0.0"}, {"com.y", "2.0.0"}}));
  EXPECT_FALSE(project.exists("Packages/com.x/Broken.txt"));
  EXPECT_EQ(project.read("Packages/com.x/Runtime/X.cs"), "class X {}");
  EXPECT_TRUE(project.exists("Packages/com.y/package.json"));  // its folder was missing
  // This covers the stale work folder planted by the fixture as well as the one this repair may
  // have used.
  for (const auto& file : package_files()) EXPECT_EQ(file.find("repair-"), std::string::npos) << file;
}

TEST_F(KpmRepair, AFailedReinstallPutsEveryFolderBack) {
  // Gives `com.y` a folder, so that there are two installed packages to restore.
  project.package("com.y", "2.0.0");
  // What the user sees of Packages: the package manager's work folder aside.
  const auto visible = [&] {
    Names files;
    // Unity's own manifest is left out because the second case writes that file itself, which
    // could otherwise make the listing differ from the one taken before.
    for (const auto& file : package_files())
      if (!file.starts_with("Packages/.kpm") && file != "Packages/manifest.json") files.push_back(file);
    return files;
  };
  const Names before = visible();
  struct Case {
    const char* what;
    int archive_status;
    const char* unity_manifest;  // unreadable: the install fails after laying the packages down
  };
  // The cases fail at different depths: in the first the archives never arrive, and in the second
  // the packages are already laid down when the manifest turns out to be unreadable. The broken
  // manifest is not put right again, so that case has to come last.
  for (const Case& c : {Case{"archives refused", 500, nullptr}, Case{"Unity's manifest unreadable", 0, "{broken"}}) {
    repos.fail_archives(c.archive_status);
    if (c.unity_manifest) project.unity_manifest(c.unity_manifest);
    const Change failed = change(bk::Repair{});
    ASSERT_FALSE(failed) << c.what;
    EXPECT_EQ(project.read("Packages/com.x/Broken.txt"), "left over") << c.what;
    // `Runtime` exists only in the archive's copy, so its absence shows that the new folder was
    // taken away and not merged with the old one.
    EXPECT_FALSE(project.exists("Packages/com.x/Runtime")) << c.what;
    EXPECT_EQ(visible(), before) << c.what;
    for (const auto& file : package_files()) EXPECT_EQ(file.find("repair-"), std::string::npos) << c.what << file;
  }
}

TEST_F(KpmRepair, NothingMovesWhileASourceNeedsApproval) {
  repos.offer("third", "com.t", "1.0.0");
  configure({repos.listing_url("third")});
  // `com.t` is asked for but not locked, so the repair has to resolve it and meets a source nobody
  // has approved.
  project.kpm_manifest(R"({"dependencies":{"com.x":{"version":"^1.0.0"},"com.t":{"version":"^1.0.0"}},)"
                       R"("locked":{"com.x":{"version":"1.0.0","dependencies":{}}}})");
  // The listing is unfiltered here, so the stale work folder has to stay as well: clearing it
  // would already count as moving something.
  const Names before = package_files();
  const Change asked = change(bk::Repair{});
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_TRUE(std::holds_alternative<bk::NeedsApproval>(*asked));
  EXPECT_EQ(package_files(), before);
}

// The step holds a pool thread while its downloads and file work need the
// pool too, beside another long blocking job.
TEST_F(KpmChange, AnswersWhileAnotherBlockingJobStaysBusy) {
  repos.offer("reg", "com.x", "1.0.0", PackageRepos::verified, {{"Runtime/X.cs", "class X {}"}});
  configure({});
  // Two signals fix the order: `started` tells the test that the job is running, and `answered`
  // tells the job that the change is done.
  std::promise<void> answered;
  std::shared_future<void> released = answered.get_future().share();
  std::promise<void> started;
  // The lambda captures nothing and takes what it needs as parameters. Parameters live in the
  // coroutine's frame, whereas captures would live in the temporary lambda object, which is gone
  // once this statement ends.
  rt->spawn([](runtime::Runtime& pool, std::shared_future<void> until,
               std::promise<void>& busy) -> boost::asio::awaitable<void> {
    auto job = pool.blocking([&] {
      busy.set_value();
      // The wait is limited to 60 seconds, so a change that needed this very thread would be held
      // up but the job would still end.
      until.wait_for(60s);
    });
    co_await std::move(job);
  }(*rt, released, started));
  // Without this wait the add could finish before the job has taken its thread, and the test would
  // show nothing.
  started.get_future().wait();

  const auto done = applied(bk::Add{"com.x", std::nullopt, false, std::nullopt, false});
  // Releases the job before the results are compared. `applied` returns even when the change
  // fails, so this line is reached in that case too.
  answered.set_value();
  EXPECT_EQ(done.installed, (NameVersions{{"com.x", "1.0.0"}}));
  EXPECT_FALSE(events("kpm-progress").empty());
}

}  // namespace
