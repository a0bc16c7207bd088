/*
 * Pins the JSON of the package manager's records as the launcher shows, stores and sends them:
 * project views, change outcomes, listings, preferences, template definitions and publishing. Most
 * tests build a record by place and compare its whole text through json, so a moved, renamed or
 * dropped member shows at once. The others go through read, which parses first and then converts,
 * and compare values or messages. A few helper functions are tested alongside, such as those for
 * approval keys, offline notices and the checks before a template is saved.
 */
#include <gtest/gtest.h>

#include "boundary/kpm_listing_records.hpp"
#include "boundary/kpm_project_records.hpp"
#include "boundary/kpm_registry_records.hpp"

namespace {

namespace kpm = boundary::kpm;

// A failed write is recorded as a test failure and gives an empty string, so the test carries on
// and the comparison that follows fails too.
template <class T>
std::string json(const T& v) {
  auto t = records::to_text(v);
  EXPECT_TRUE(t.has_value());
  return t ? *t : std::string();
}

template <class T>
std::expected<T, std::string> read(std::string_view text) {
  auto value = records::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  // The conversion works on a parsed value and not on text, so the messages compared in this file
  // have no line and column, except where from_text is called directly.
  auto r = records::from_value<T>(*value);
  // The error is reduced to its message, which lets callers compare it with a plain string.
  if (!r) return std::unexpected(r.error().message());
  return *r;
}

// ---------------------------------------------------------------------------
// Project views

TEST(KpmProjectRecords, SummaryDetailAndEditor) {
  // A project that cannot be read still gets a full row: its folder exists, the version is null,
  // the flags are false, the count is 0 and the reason is in error.
  kpm::ProjectSummary broken{"/p/broken", "broken", true, std::nullopt,
                             false,       false,    0,    "the project manifest is not valid JSON"};
  EXPECT_EQ(json(broken),
            R"({"path":"/p/broken","name":"broken","exists":true,"unityVersion":null,"managed":false,)"
            R"("needsMigration":false,"packageCount":0,"error":"the project manifest is not valid JSON"})");
  EXPECT_EQ(json(kpm::ProjectsView{"/home/me/Projects", {}}), R"({"projectsDir":"/home/me/Projects","projects":[]})");

  EXPECT_EQ(json(kpm::RequiredEditor{}), R"({"version":null,"revision":null,"installed":null,"hubInstallUrl":null})");
  EXPECT_EQ(
      json(kpm::required_editor("2022.3.22f1", "887be4894c44", std::nullopt)),
      R"({"version":"2022.3.22f1","revision":"887be4894c44","installed":null,"hubInstallUrl":"unityhub://2022.3.22f1/887be4894c44"})");
  // Without a revision there is no link, even when an installed editor is given.
  EXPECT_FALSE(kpm::required_editor("2022.3.22f1", std::nullopt, "/opt/Unity").hub_install_url);

  kpm::ProjectDetail d;
  d.summary = {"/p/a", "a", true, "2022.3.22f1", true, false, 2, std::nullopt};
  d.editor = kpm::required_editor("2022.3.22f1", std::nullopt, "/opt/Unity/2022.3.22f1");
  // The places are name, display name, requested, locked, installed and repository. The second
  // package has just a locked version, and its gaps are written as null.
  d.packages = {{"com.x.sdk", "X SDK", "^1.0.0", "1.2.0", "1.2.0", "https://r"},
                {"com.x.dep", std::nullopt, std::nullopt, "0.1.0", std::nullopt, std::nullopt}};
  d.local_packages = {{"com.local", "0.0.1", std::nullopt, "/p/a/Packages/com.local"}};
  d.updates = {{"com.x.new", std::nullopt, "1.0.0", "1.1.0"}};
  d.repositories = {"https://r"};
  d.problems = {"com.x.dep is locked at 0.1.0 but not installed"};
  // Two warnings go in and one comes out: the notice about an offline repository with a cached
  // listing is left out of the written text, while the real failure stays.
  d.warnings = {"https://r2: offline, using the listing cached 2 days ago", "https://r3: not found"};
  // Nested records follow the order of the members, with the summary as an object of its own and
  // not spread into the outer one.
  EXPECT_EQ(
      json(d),
      R"({"summary":{"path":"/p/a","name":"a","exists":true,"unityVersion":"2022.3.22f1","managed":true,"needsMigration":false,"packageCount":2,"error":null},)"
      R"("editor":{"version":"2022.3.22f1","revision":null,"installed":"/opt/Unity/2022.3.22f1","hubInstallUrl":null},)"
      R"("packages":[{"name":"com.x.sdk","displayName":"X SDK","requested":"^1.0.0","locked":"1.2.0","installed":"1.2.0","repository":"https://r"},)"
      R"({"name":"com.x.dep","displayName":null,"requested":null,"locked":"0.1.0","installed":null,"repository":null}],)"
      R"("localPackages":[{"name":"com.local","version":"0.0.1","displayName":null,"dir":"/p/a/Packages/com.local"}],)"
      R"("updates":[{"name":"com.x.new","installed":null,"wanted":"1.0.0","latest":"1.1.0"}],)"
      R"("repositories":["https://r"],"problems":["com.x.dep is locked at 0.1.0 but not installed"],"warnings":["https://r3: not found"]})");
}

TEST(KpmProjectRecords, ApprovalsAndOutcomes) {
  // For a third-party package the approval goes to the repository, so its address is both the name
  // shown and the part of the key after "repo:".
  auto third = kpm::pending_approval("com.x", kpm::Origin::ThirdParty, "https://r.example", std::nullopt);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(json(*third),
            R"({"name":"com.x","origin":"third-party","who":"https://r.example","key":"repo:https://r.example"})");
  // A verified package is approved by its publisher. The key is "publisher:acme", and the
  // repository address does not appear in it.
  auto verified = kpm::pending_approval("com.y", kpm::Origin::Verified, "https://reg", "acme");
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(json(*verified), R"({"name":"com.y","origin":"verified","who":"acme","key":"publisher:acme"})");
  // A community package without a publisher has nothing to form a key from, so the call gives an
  // error that names the package and its source.
  EXPECT_EQ(
      kpm::pending_approval("com.z", kpm::Origin::Community, "https://reg", std::nullopt).error(),
      "com.z comes from https://reg with no publisher, so it cannot be approved; the registry must name its publisher");

  // The "status" tag tells the outcomes apart. Pairs of name and version are written as arrays of
  // two, not as objects, and an Applied without changes still writes its empty lists and its zero.
  const std::pair<kpm::ChangeOutcome, const char*> cases[] = {
      {kpm::Applied{},
       R"({"status":"applied","installed":[],"removed":[],"unchanged":0,"upmSet":[],"upmRemoved":[],"legacyRemoved":[],"warnings":[]})"},
      {kpm::Applied{
           {{"com.x", "1.2.0"}}, {"com.old"}, 3, {{"com.unity.x", "2.0.0"}}, {"com.unity.y"}, {"Assets/Old"}, {"w"}},
       R"({"status":"applied","installed":[["com.x","1.2.0"]],"removed":["com.old"],"unchanged":3,)"
       R"("upmSet":[["com.unity.x","2.0.0"]],"upmRemoved":["com.unity.y"],"legacyRemoved":["Assets/Old"],"warnings":["w"]})"},
      {kpm::NeedsApproval{{*third}, {{"com.x", "1.0.0"}, {"com.dep", "0.2.0"}}},
       R"({"status":"needsApproval","items":[{"name":"com.x","origin":"third-party","who":"https://r.example","key":"repo:https://r.example"}],)"
       R"("install":[["com.x","1.0.0"],["com.dep","0.2.0"]]})"},
      {kpm::ChooseRepository{"com.x", {"https://a", "https://b"}},
       R"({"status":"chooseRepository","name":"com.x","repositories":["https://a","https://b"]})"},
  };
  for (const auto& [outcome, text] : cases) EXPECT_EQ(json(outcome), text);

  // The nested outcome keeps its "status" tag, because the member holds the variant and not a bare
  // Applied.
  EXPECT_EQ(
      json(kpm::MigrationResult{{"com.a"}, {"com.marrow.base"}, kpm::Applied{}}),
      R"({"moved":["com.a"],"keptInMpm":["com.marrow.base"],"resolve":{"status":"applied","installed":[],"removed":[],)"
      R"("unchanged":0,"upmSet":[],"upmRemoved":[],"legacyRemoved":[],"warnings":[]}})");

  // Creating a project has a needsApproval of its own that has just the items; the outcome of a
  // change above also lists what would be installed.
  EXPECT_EQ(
      json(kpm::CreateProjectResult{kpm::CreateNeedsApproval{{*verified}}}),
      R"({"status":"needsApproval","items":[{"name":"com.y","origin":"verified","who":"acme","key":"publisher:acme"}]})");
  // The empty braces after the imports are the warnings and the editor. The empty editor is
  // written with four nulls instead of being left out.
  kpm::Created created{
      "/p/New", "com.x.base", "1.0.0", {"KpmImport/a.unitypackage"}, {}, {}, kpm::ChooseRepository{"c", {}}};
  EXPECT_EQ(
      json(kpm::CreateProjectResult{created}),
      R"({"status":"created","path":"/p/New","template":"com.x.base","templateVersion":"1.0.0","imports":["KpmImport/a.unitypackage"],)"
      R"("warnings":[],"editor":{"version":null,"revision":null,"installed":null,"hubInstallUrl":null},)"
      R"("resolve":{"status":"chooseRepository","name":"c","repositories":[]}})");
}

TEST(KpmProjectRecords, DeletionAndUnity) {
  std::vector<std::string> warnings{"a: offline, using the listing cached", "b: gone"};
  // Works on the list in place: the entry about a cached listing goes, and the entry about another
  // problem stays.
  kpm::drop_offline_notices(warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{"b: gone"});

  EXPECT_EQ(
      json(kpm::DeletePreview{"/p/a", "a", 1024, 3, 0, std::string(kpm::trash_name), std::nullopt}),
      R"({"path":"/p/a","name":"a","bytes":1024,"files":3,"unreadable":0,"trash":"Recycle Bin","trashProblem":null})");
  // The flag true stands for a permanent deletion and goes with the wording "was deleted" in the
  // list error. The two are given separately, so a caller has to keep them in agreement.
  kpm::DeleteProjectResult gone{"/p/a", std::string(kpm::trash_name), true, std::nullopt,
                                kpm::list_error_text(true, "config.json is read-only")};
  EXPECT_EQ(
      json(gone),
      R"({"path":"/p/a","trash":"Recycle Bin","permanent":true,"needsPermanent":null,)"
      R"("listError":"The project was deleted, but it could not be taken off the list: config.json is read-only. Use Remove from list."})");
  // With false the text says where the project is now, since it can still be found there.
  EXPECT_EQ(kpm::list_error_text(false, "e"),
            "The project is in the Recycle Bin, but it could not be taken off the list: e. Use Remove from list.");

  // A status has two text forms. The JSON form writes a tag that starts with a small letter, such
  // as hubOpen, while the debug form gives HubOpen and shows members in braces.
  const std::tuple<kpm::UnityModulesStatus, const char*, const char*> modules[] = {
      {kpm::ModulesDone{}, R"({"status":"done"})", "Done"},
      {kpm::ModulesMissing{{"android", "ios"}}, R"({"status":"missing","missing":["android","ios"]})",
       R"(Missing { missing: ["android", "ios"] })"},
      {kpm::ModulesHubOpen{}, R"({"status":"hubOpen"})", "HubOpen"},
      {kpm::ModulesBusy{}, R"({"status":"busy"})", "Busy"},
      {kpm::ModulesStuck{}, R"({"status":"stuck"})", "Stuck"},
      {kpm::ModulesTimedOut{}, R"({"status":"timedOut"})", "TimedOut"},
  };
  for (const auto& [status, text, shown] : modules) {
    EXPECT_EQ(json(status), text);
    // The debug text is compared exactly as well, including the spaces inside the braces and after
    // the commas.
    EXPECT_EQ(records::debug(status), shown);
  }

  // The hub that is not installed still has its download address, while its location is null.
  kpm::UnityInstallsView view{{false, std::nullopt, "https://unity.com/download"},
                              {{"2022.3.22f1", "/opt/Unity/2022.3.22f1", {"windows-mono"}}}};
  EXPECT_EQ(json(view),
            R"({"hub":{"installed":false,"location":null,"downloadUrl":"https://unity.com/download"},)"
            R"("editors":[{"version":"2022.3.22f1","path":"/opt/Unity/2022.3.22f1","modules":["windows-mono"]}]})");
}

// ---------------------------------------------------------------------------
// Repositories, listings, templates and preferences

TEST(KpmListingRecords, RepositoriesAndListings) {
  // A header is shown by its name and whether a value is stored; the value itself has no place in
  // the record.
  kpm::RepositoryView loaded{
      "https://r/index.json", "R", "com.r", false, {{"X-Token", true}}, true, 12, false, std::nullopt};
  EXPECT_EQ(json(loaded),
            R"({"url":"https://r/index.json","name":"R","id":"com.r","builtIn":false,)"
            R"("headers":[{"name":"X-Token","stored":true}],"approved":true,"packageCount":12,"fromCache":false})");
  // Here the absent name, id and count are written as null, whereas an absent warning is left out
  // altogether, as the loaded repository above shows.
  kpm::RepositoryView unreachable{"https://down", std::nullopt, std::nullopt,
                                  false,          {},           false,
                                  std::nullopt,   false,        "could not reach https://down"};
  EXPECT_EQ(json(unreachable),
            R"({"url":"https://down","name":null,"id":null,"builtIn":false,"headers":[],"approved":false,)"
            R"("packageCount":null,"fromCache":false,"warning":"could not reach https://down"})");

  // The members are filled by place, and several strings stand side by side, so swapping two of
  // them would still compile and show up only in the text below.
  kpm::PackageListing p{"com.x",
                        "X",
                        std::nullopt,
                        "1.0.0",
                        {"1.0.0", "1.1.0-beta"},
                        kpm::Origin::Official,
                        "https://reg",
                        "Registry",
                        "acme",
                        "2022.3",
                        false,
                        "sdk",
                        true};
  // The one warning is an offline notice, so the written list is empty although the record holds
  // an entry.
  kpm::BrowseResult browse{{p}, {loaded}, {"https://r2: offline, using the listing cached"}};
  EXPECT_EQ(
      json(browse),
      R"({"packages":[{"name":"com.x","displayName":"X","description":null,"version":"1.0.0","versions":["1.0.0","1.1.0-beta"],)"
      R"("origin":"official","repository":"https://reg","repositoryName":"Registry","publisher":"acme","unity":"2022.3",)"
      R"("isTemplate":false,"kpmType":"sdk","approved":true}],)"
      R"("repositories":[{"url":"https://r/index.json","name":"R","id":"com.r","builtIn":false,)"
      R"("headers":[{"name":"X-Token","stored":true}],"approved":true,"packageCount":12,"fromCache":false}],"warnings":[]})");

  // A template file that could not be read stays in the list with a null definition and the parse
  // error, so it can still be shown. The offline notice is dropped here as well.
  kpm::TemplatesView templates{{},
                               {{"com.me.bad", "/t/com.me.bad", std::nullopt, "expected value at line 1 column 1"}},
                               {"https://r: offline, using the listing cached"}};
  EXPECT_EQ(json(templates),
            R"({"packages":[],"definitions":[{"id":"com.me.bad","path":"/t/com.me.bad","definition":null,)"
            R"("error":"expected value at line 1 column 1"}],"warnings":[]})");
  kpm_core::templates::TemplateDefinition def;
  // The three members set here are the ones a definition must have; the empty ones leave no keys
  // in the text.
  def.kpm_template = 1;
  def.id = "com.me.good";
  def.base = "com.x.base";
  EXPECT_EQ(
      json(kpm::TemplateEntry{"com.me.good", "/t/com.me.good", def, std::nullopt}),
      R"({"id":"com.me.good","path":"/t/com.me.good","definition":{"kpmTemplate":1,"id":"com.me.good","base":"com.x.base"},"error":null})");

  // The two addresses behave differently: the development one may be absent and is written as
  // null, next to the registry address in use.
  kpm::KpmPrefsView prefs{"/home/me/Projects", false,    true, std::nullopt, "https://registry.example",
                          "/home/me/.kpm",     {"acme"}, {},   false};
  EXPECT_EQ(json(prefs),
            R"({"projectsDir":"/home/me/Projects","prerelease":false,"setupComplete":true,"devRegistryUrl":null,)"
            R"("registryUrl":"https://registry.example","kpmHome":"/home/me/.kpm","approvedPublishers":["acme"],)"
            R"("approvedRepositories":[],"cliKeyStored":false})");
}

TEST(KpmListingRecords, LauncherPrefsAndReleases) {
  // An empty object and an empty array both give the defaults, so a settings file without these
  // keys is not an error.
  EXPECT_EQ(*read<kpm::LauncherPrefs>("{}"), kpm::LauncherPrefs{});
  EXPECT_EQ(*read<kpm::LauncherPrefs>("[]"), kpm::LauncherPrefs{});
  // Null is accepted for the two optional strings and means absent. Unknown keys are skipped,
  // whatever is nested below them.
  EXPECT_EQ(*read<kpm::LauncherPrefs>(R"({"projectsDir":null,"devRegistryUrl":null,"unknown":{"deep":[1]}})"),
            kpm::LauncherPrefs{});
  auto full = read<kpm::LauncherPrefs>(
      R"({"projectsDir":"/p","prerelease":true,"projects":["/p/a"],"setupComplete":true,"devRegistryUrl":"http://localhost",)"
      R"("accelerator":{"enabled":true}})");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->projects_dir, "/p");
  EXPECT_TRUE(full->prerelease);
  EXPECT_EQ(full->projects, std::vector<std::string>{"/p/a"});
  EXPECT_TRUE(full->accelerator.enabled);
  // The text sets just enabled. The other switch keeps its default of true, so a partly filled
  // inner record does not reset its remaining members.
  EXPECT_TRUE(full->accelerator.import_result_caching);
  // The array may stop early: the second place is prerelease, and the places after it keep their
  // defaults.
  auto short_array = read<kpm::LauncherPrefs>(R"(["/p",true])");
  ASSERT_TRUE(short_array.has_value());
  EXPECT_TRUE(short_array->prerelease);
  EXPECT_FALSE(short_array->setup_complete);

  // A missing key takes the default, but a null for a switch, a list or an inner record is
  // refused. Null stands for absent only where the member is optional.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"prerelease":null})", "invalid type: null, expected a boolean"},
      {R"({"setupComplete":null})", "invalid type: null, expected a boolean"},
      {R"({"projects":null})", "invalid type: null, expected a sequence"},
      {R"({"accelerator":null})", "invalid type: null, expected struct AcceleratorPrefs"},
      {R"({"accelerator":{"enabled":null}})", "invalid type: null, expected a boolean"},
      {R"("x")", "invalid type: string \"x\", expected struct LauncherPrefs"},
  };
  for (const auto& [text, message] : bad) EXPECT_EQ(read<kpm::LauncherPrefs>(text).error(), message) << text;

  // This reads straight from text and not through the read helper, so its errors would include a
  // position.
  auto releases = records::from_text<kpm::Releases>(
      R"({"total":2,"results":[{"version":"2022.3.22f1","shortRevision":"887be4894c44","extra":{}},{"version":"2022.3.22f1","shortRevision":null}]})");
  ASSERT_TRUE(releases.has_value()) << releases.error().message();
  // The same version appears twice and both entries are kept in order, one with a revision and one
  // without.
  EXPECT_EQ(releases->results,
            (std::vector<kpm::Release>{{"2022.3.22f1", "887be4894c44"}, {"2022.3.22f1", std::nullopt}}));
  auto missing = records::from_text<kpm::Releases>(R"({"results":[{"shortRevision":"a"}]})");
  ASSERT_FALSE(missing.has_value());
  // Comparing the reason leaves the position out. The version is required, while the revision may
  // be null.
  EXPECT_EQ(missing.error().reason(), "missing field `version`");
}

// ---------------------------------------------------------------------------
// Template definitions and the registry's publish records

TEST(TemplateDefinitionRecord, MinimalAndExtraKeys) {
  // The keys stand in another order than the one written below; for an object, the order in the
  // text does not matter when reading.
  auto minimal = read<kpm::TemplateDefinition>(R"({"base":"com.x.base","id":"com.me.t","kpmTemplate":1})");
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_TRUE(minimal->kpm_dependencies.empty());
  EXPECT_TRUE(minimal->repositories.empty());
  EXPECT_TRUE(minimal->unity_packages.empty());
  // Empty lists and absent strings leave no keys, so a small definition stays small after being
  // read and written.
  EXPECT_EQ(json(*minimal), R"({"kpmTemplate":1,"id":"com.me.t","base":"com.x.base"})");

  // The extra keys come after updatedAt, in the order read, wherever they stood.
  auto reordered = read<kpm::TemplateDefinition>(
      R"({"zExtra":{"b":1,"a":[true]},"updatedAt":"2026-03-01T10:00:00Z","kpmTemplate":1,"id":"com.me.t","displayName":"Mine",)"
      R"("aExtra":"x","description":"d","base":"com.x.base@1.0.0","unity":"2022.3",)"
      R"("kpmDependencies":{"com.z":"^2.0.0","com.a":">=1.0.0"},"repositories":["https://r"],"unityPackages":["Packages/a.unitypackage"]})");
  ASSERT_TRUE(reordered.has_value()) << reordered.error();
  // Three orders meet here. Known keys take their fixed places, and the extra keys follow as read,
  // zExtra before aExtra. Dependencies also keep their read order, com.z before com.a, but the
  // keys inside the value of zExtra come out sorted, a before b.
  EXPECT_EQ(
      json(*reordered),
      R"({"kpmTemplate":1,"id":"com.me.t","displayName":"Mine","description":"d","base":"com.x.base@1.0.0",)"
      R"("unity":"2022.3","kpmDependencies":{"com.z":"^2.0.0","com.a":">=1.0.0"},"repositories":["https://r"],)"
      R"("unityPackages":["Packages/a.unitypackage"],"updatedAt":"2026-03-01T10:00:00Z","zExtra":{"a":[true],"b":1},"aExtra":"x"})");
  auto again = read<kpm::TemplateDefinition>(json(*reordered));
  ASSERT_TRUE(again.has_value());
  // A second round changes nothing, so saving a definition again does not shuffle its keys.
  EXPECT_EQ(json(*again), json(*reordered));

  // The file's pretty form reads back to the same definition.
  auto pretty = records::to_text(*reordered, records::Layout::Pretty);
  ASSERT_TRUE(pretty.has_value());
  auto from_file = records::from_text<kpm::TemplateDefinition>(*pretty);
  ASSERT_TRUE(from_file.has_value()) << from_file.error().message();
  // The pretty text has other spacing, so both sides are written in the compact form before they
  // are compared.
  EXPECT_EQ(json(*from_file), json(*reordered));
}

TEST(TemplateDefinitionRecord, Refusals) {
  // Reading accepts any number that fits the type, so checking for a known format version is left
  // to the code that uses the definition.
  EXPECT_EQ(read<kpm::TemplateDefinition>(R"({"kpmTemplate":2,"id":"com.me.t","base":"b"})")->kpm_template, 2u);
  // The three required keys are reported one at a time. A definition also refuses the array form
  // that other records here accept: places could not express its extra keys.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"id":"com.me.t","base":"b"})", "missing field `kpmTemplate`"},
      {R"({"kpmTemplate":1,"base":"b"})", "missing field `id`"},
      {R"({"kpmTemplate":1,"id":"com.me.t"})", "missing field `base`"},
      {R"({"kpmTemplate":-1,"id":"com.me.t","base":"b"})", "invalid value: integer `-1`, expected u32"},
      {R"({"kpmTemplate":1.5,"id":"com.me.t","base":"b"})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"kpmTemplate":1,"id":"com.me.t","base":"b","repositories":null})",
       "invalid type: null, expected a sequence"},
      {R"({"kpmTemplate":1,"id":"com.me.t","base":"b","unityPackages":"a"})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"kpmTemplate":1,"id":"com.me.t","base":"b","kpmDependencies":{"a":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"([1,"com.me.t","b"])", "invalid type: sequence, expected struct TemplateDefinition"},
  };
  for (const auto& [text, message] : bad) EXPECT_EQ(read<kpm::TemplateDefinition>(text).error(), message) << text;
  // Null means absent for the optional display name, whereas a null list is refused in the table
  // above.
  auto leftout = read<kpm::TemplateDefinition>(R"({"kpmTemplate":1,"id":"com.me.t","base":"b","displayName":null})");
  ASSERT_TRUE(leftout.has_value());
  EXPECT_FALSE(leftout->display_name);
}

TEST(TemplateDefinitionRecord, SaveChecks) {
  // Builds a definition with just what the checks need; the dependencies may be left off and are
  // then empty.
  const auto def = [](std::string id, std::string base, records::OrderedMap<std::string> deps = {}) {
    kpm::TemplateDefinition d;
    d.kpm_template = 1;
    d.id = std::move(id);
    d.base = std::move(base);
    d.kpm_dependencies = std::move(deps);
    return d;
  };
  // The id com.me.t counts as taken on purpose: saving a template under its own id must pass
  // although the lookup finds it.
  const auto taken = [](std::string_view id) { return id == "com.me.taken" || id == "com.me.t"; };
  struct Case {
    kpm::TemplateDefinition definition;
    // The id the template had when it was opened, or nothing for a new one.
    std::optional<std::string> original;
    const char* error;  // nullptr: passes
  };
  // A base made of blanks counts as missing, and an empty range is refused like a malformed one.
  // The original id is checked too, so "../evil" is refused even though the new id is fine.
  // Renaming com.me.t to com.me.taken fails, because the exception covers a template's own id and
  // no other.
  const Case cases[] = {
      {def("com.me.new", "com.x.base"), std::nullopt, nullptr},
      {def("com.me.t", "com.x.base"), "com.me.t", nullptr},   // saved under its own id
      {def("com.me.t2", "com.x.base"), "com.me.t", nullptr},  // renamed to a free id
      {def("Com.Me.T", "b"), std::nullopt,
       "`Com.Me.T` is not a valid template id (reverse-DNS, like com.example.my-setup)"},
      {def("nodots", "b"), std::nullopt,
       "`nodots` is not a valid template id (reverse-DNS, like com.example.my-setup)"},
      {def("com.me.new", "  \t"), std::nullopt, "a template needs a base"},
      {def("com.me.new", "b", {{"com.a", "^1.0.0"}, {"com.b", "not a range!"}}), std::nullopt,
       "`not a range!` for com.b is not a semver range"},
      {def("com.me.new", "b", {{"com.a", ""}}), std::nullopt, "`` for com.a is not a semver range"},
      {def("com.me.new", "b"), "../evil", "`../evil` is not a template id"},
      {def("com.me.new", "b"), ".hidden", "`.hidden` is not a template id"},
      {def("com.me.taken", "b"), std::nullopt, "a template com.me.taken already exists"},
      {def("com.me.taken", "b"), "com.me.t", "a template com.me.taken already exists"},
      // The id is checked before the base and the ranges.
      {def("bad", " ", {{"x", "??"}}), std::nullopt,
       "`bad` is not a valid template id (reverse-DNS, like com.example.my-setup)"},
  };
  for (const auto& c : cases) {
    auto r = kpm::check_template_save(c.definition, c.original, taken);
    if (c.error) {
      // Stops before error() is asked of a result that holds none.
      ASSERT_FALSE(r.has_value()) << c.definition.id;
      EXPECT_EQ(r.error(), c.error);
    } else {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a good result.
      EXPECT_TRUE(r.has_value()) << c.definition.id << ": " << r.error();
    }
  }
}

TEST(RegistryRecords, PublishVariables) {
  // The manifest travels as a string that contains JSON, so its quotes are escaped once more. The
  // whole record sits under "input".
  kpm::BeginPublishVariables begin{{"com.x", "1.0.0", 2048, "ab12", std::nullopt, R"({"name":"com.x"})"}};
  EXPECT_EQ(json(begin), R"({"input":{"name":"com.x","version":"1.0.0","size":2048,"sha256":"ab12","signature":null,)"
                         R"("manifest":"{\"name\":\"com.x\"}"}})");
  // Without parts the key is still sent, as null, which differs from sending an empty list.
  EXPECT_EQ(json(kpm::CompletePublishVariables{"pub_1", std::nullopt}), R"({"id":"pub_1","parts":null})");
  // The quotes belong to the etag itself and are kept, which is why they appear escaped in the
  // text.
  EXPECT_EQ(
      json(kpm::CompletePublishVariables{"pub_1", std::vector<kpm::KpmUploadedPart>{{1, "\"e1\""}, {2, "\"e2\""}}}),
      R"({"id":"pub_1","parts":[{"partNumber":1,"etag":"\"e1\""},{"partNumber":2,"etag":"\"e2\""}]})");
  EXPECT_EQ(json(kpm::AbortPublishVariables{"pub_1"}), R"({"id":"pub_1"})");
}

TEST(RegistryRecords, StatesReasonsAndResult) {
  auto listed = read<kpm::PublishState>(R"("listed")");
  ASSERT_TRUE(listed.has_value());
  // known() gives a pointer, and it must be checked before the next line follows it.
  ASSERT_NE(listed->known(), nullptr);
  EXPECT_EQ(*listed->known(), kpm::PublishStateWord::Listed);
  auto capital = read<kpm::PublishState>(R"("Listed")");
  // The match is case-sensitive. A word that is not recognised is no error: known() gives null and
  // the text is kept as it came.
  EXPECT_EQ(capital->known(), nullptr);
  EXPECT_EQ(capital->text(), "Listed");
  // Whatever the word, text() gives back exactly what was read.
  for (const char* word : {"uploading", "pending", "listed", "rejected", "quarantined", "aborted", "archived"}) {
    EXPECT_EQ(read<kpm::PublishState>("\"" + std::string(word) + "\"")->text(), word);
  }

  // The path is optional and shows up in brackets only when there is one. A null path and an
  // absent one give the same line, in both the object and the array form.
  const std::pair<const char*, const char*> reasons[] = {
      {R"({"code":"E_SIZE","path":null,"message":"too large"})", "E_SIZE: too large"},
      {R"({"code":"E_SIZE","message":"too large","hint":1})", "E_SIZE: too large"},
      {R"({"code":"E_FILE","path":"Runtime/x.dll","message":"not allowed"})", "E_FILE (Runtime/x.dll): not allowed"},
      {R"(["E_FILE","a.cs","bad"])", "E_FILE (a.cs): bad"},
      {R"(["E_FILE",null,"bad"])", "E_FILE: bad"},
  };
  for (const auto& [text, shown] : reasons) {
    auto r = read<kpm::RemoteReason>(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error();
    EXPECT_EQ(kpm::to_text(*r), shown);
  }
  // An array needs all three places, with null for a missing path. A fourth is refused as well,
  // though an unknown key in an object is skipped.
  EXPECT_EQ(read<kpm::RemoteReason>(R"(["E",null])").error(),
            "invalid length 2, expected struct RemoteReason with 3 elements");
  EXPECT_EQ(read<kpm::RemoteReason>(R"(["E",null,"m",1])").error(),
            "invalid length 4, expected fewer elements in array");
  // The path is missing here too, but the message is the one that is required.
  EXPECT_EQ(read<kpm::RemoteReason>(R"({"code":"E"})").error(), "missing field `message`");

  // The state is passed on as text, so the unrecognised "Listed" from above reaches the result
  // unchanged.
  kpm::PublishResult result{"pub_1",
                            "com.x",
                            "1.0.0",
                            std::string(capital->text()),
                            {"E_SIZE: too large"},
                            {},
                            kpm::PublishCredential::ApiKey};
  EXPECT_EQ(json(result),
            R"({"id":"pub_1","name":"com.x","version":"1.0.0","state":"Listed","reasons":["E_SIZE: too large"],)"
            R"("warnings":[],"credential":"apiKey"})");
  result.credential = kpm::PublishCredential::Session;
  // Only the credential differs from the result above, so looking for that one piece of text is
  // enough.
  EXPECT_NE(json(result).find(R"("credential":"session")"), std::string::npos);
}

}  // namespace
