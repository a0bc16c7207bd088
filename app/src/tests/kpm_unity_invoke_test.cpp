// The Unity commands through the back end without a window: fake editors and
// Hubs in the test's ProgramFiles and LOCALAPPDATA, Unity project folders, a
// loopback registry and a loopback release service.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/fake_unity.hpp"
#include "test-support/files.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::HttpRequest;
using test_support::HttpResponse;
using namespace std::chrono_literals;

// The result carries its own quotes and escapes, so the expected answers below put it where a JSON
// value goes, with no quotes around the placeholder.
std::string as_json_string(const fs::path& path) { return records::to_text(records::Value(path.string())).value(); }

// Two separate servers keep the counts apart: a test can demand that the release service got no
// request, whatever the registry was asked. The base fixture's folders stand in for the machine's,
// so the editors and Hubs found are the ones a test creates.
struct KpmUnityInvoke : invoke_fixture::ServiceMachine {
  test_support::HttpServer registry;
  test_support::HttpServer releases;
  fs::path home = env.root() / "kpm";
  fs::path editors = env.program_files() / "Unity/Hub/Editor";

  KpmUnityInvoke() {
    invoke_fixture::use_package_manager(env, home, registry.url("/reg"));
    env.set("APPDATA", (env.root() / "AppData").string());
  }

  // Passes the release server's port on the command line, so the program asks the loopback service
  // for revisions. The object is built straight in the caller's variable, and each call starts a
  // new program.
  test_support::Conversation start() {
    return test_support::Conversation({test_support::program_path("orvane-invoke"), "--unity-release-endpoint",
                                       fmt::format("http://127.0.0.1:{}", releases.port())});
  }
};

// One running program answers after each change on disk, so the search has to be made anew for
// each call. With both files present the one in ProgramFiles wins, then the one in LOCALAPPDATA,
// then nothing.
TEST_F(KpmUnityInvoke, TheHubIsTheFirstCandidateThatIsARegularFile) {
  const fs::path program_files_hub = env.program_files() / "Unity Hub/Unity Hub.exe";
  const fs::path local_hub = env.local_app_data() / "Programs/Unity Hub/Unity Hub.exe";
  test_support::write_file(program_files_hub, "hub");
  test_support::write_file(local_hub, "hub");
  auto invoke = start();
  // A format template used twice, hence the doubled braces. It is a run-time string, so fmt needs
  // the explicit runtime wrapper instead of its compile-time check.
  const std::string found =
      R"({{"ok":{{"installed":true,"location":{},"download_url":"https://unity.com/download"}}}})";
  EXPECT_EQ(ask(invoke, 1, "check_tool", R"({"tool":"unity-hub"})"),
            fmt::format(fmt::runtime(found), as_json_string(program_files_hub)));
  fs::remove(program_files_hub);
  // A folder now has the program's exact name. A search that tested only for existence would stop
  // here and miss the second candidate.
  fs::create_directories(program_files_hub);
  EXPECT_EQ(ask(invoke, 2, "check_tool", R"({"tool":"unity-hub"})"),
            fmt::format(fmt::runtime(found), as_json_string(local_hub)));
  fs::remove(local_hub);
  // The folder still stands in the first place, so this also shows that it does not count when
  // there is no other candidate.
  EXPECT_EQ(ask(invoke, 3, "check_tool", R"({"tool":"unity-hub"})"),
            R"({"ok":{"installed":false,"location":null,"download_url":"https://unity.com/download"}})");
  // The same facts have other key names here: downloadUrl, where check_tool says download_url. The
  // page depends on each spelling.
  EXPECT_EQ(
      ask(invoke, 4, "kpm_unity"),
      R"({"ok":{"hub":{"installed":false,"location":null,"downloadUrl":"https://unity.com/download"},"editors":[]}})");
}

TEST_F(KpmUnityInvoke, EditorsAreListedNewestFirstWithTheirBuildTargets) {
  // The older editor is made first, so an answer in order of creation would fail the newest-first
  // check.
  const auto older = test_support::fake_editor(editors, "2022.3.22f1");
  const auto newer = test_support::fake_editor(editors, "6000.5.9f1");
  // Created in an order that differs from the expected windows, mac, linux, which shows that the
  // answer has an order of its own.
  for (const char* id : {"linux-il2cpp", "windows-mono", "mac-il2cpp"})
    fs::create_directories(test_support::module_folder(newer.folder, id));
  // Selected in the editor's module list, with no build-support folders at all.
  test_support::write_file(older.folder / "modules.json",
                           R"([{"id":"mac-mono","selected":true},{"id":"android","selected":true}])");
  test_support::write_file(env.program_files() / "Unity Hub/Unity Hub.exe", "hub");
  auto invoke = start();
  // The newer editor gets its modules from folders, the older one from modules.json. There android
  // is selected too but is left out of the answer, and mac-mono is reported although it has no
  // folder.
  EXPECT_EQ(
      ask(invoke, 1, "kpm_unity"),
      fmt::format(
          R"({{"ok":{{"hub":{{"installed":true,"location":{},"downloadUrl":"https://unity.com/download"}},)"
          R"("editors":[{{"version":"6000.5.9f1","path":{},"modules":["windows-mono","mac-il2cpp","linux-il2cpp"]}},)"
          R"({{"version":"2022.3.22f1","path":{},"modules":["mac-mono"]}}]}}}})",
          as_json_string(env.program_files() / "Unity Hub/Unity Hub.exe"), as_json_string(newer.program),
          as_json_string(older.program)));
}

// Asks for the same project twice, before and after its editor exists. Without the editor the
// answer has a null path and the Hub link; with it the editor is started as well, and the project
// ends up in the package manager's config.
TEST_F(KpmUnityInvoke, OpeningAProjectStartsItsExactEditorAndRecordsIt) {
  // Differs from the project's version in the last digit only. Taking the nearest editor instead
  // of the exact one would start this one, which the test checks for at the end.
  const auto other = test_support::fake_editor(editors, "6000.5.9f2");
  test_support::UnityProject project;
  project.editor_version("6000.5.9f1", "abc123def456");
  test_support::TempDir plain;
  const std::string path_arg = fmt::format(R"({{"path":{}}})", as_json_string(project.path()));

  auto invoke = start();
  EXPECT_EQ(ask(invoke, 1, "kpm_open_in_unity", path_arg),
            R"({"ok":{"version":"6000.5.9f1","revision":"abc123def456","installed":null,)"
            R"("hubInstallUrl":"unityhub://6000.5.9f1/abc123def456"}})");
  // The message ends in a parenthesis followed by a quote, which would close a plain raw string,
  // so this one uses the delimiter j.
  EXPECT_EQ(ask(invoke, 2, "kpm_open_in_unity", fmt::format(R"({{"path":{}}})", as_json_string(plain.path()))),
            fmt::format(R"j({{"err":"{} is not a Unity project (no ProjectSettings/ProjectVersion.txt)"}})j",
                        plain.path().string()));

  // Added while the program runs, so editors have to be looked up at each call and not once at
  // start.
  const auto editor = test_support::fake_editor(editors, "6000.5.9f1");
  EXPECT_EQ(ask(invoke, 3, "kpm_open_in_unity", path_arg),
            fmt::format(R"({{"ok":{{"version":"6000.5.9f1","revision":"abc123def456","installed":{},)"
                        R"("hubInstallUrl":"unityhub://6000.5.9f1/abc123def456"}}}})",
                        as_json_string(editor.program)));
  // The editor is a process of its own and the answer can come before it has run. The loop waits
  // for its argument file for up to 1000 times 10 ms, about ten seconds, and then lets the checks
  // below fail.
  for (int i = 0; i < 1000 && !fs::exists(editor.argv_file); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(editor.arguments(), (std::vector<std::string>{"-projectPath", project.path().string()}));
  // Checked after the right editor has left its file, when a wrongly started one would have had
  // time to show.
  EXPECT_FALSE(fs::exists(other.argv_file));
  EXPECT_EQ(invoke.finish().exit_code, 0);

  auto config = records::parse(test_support::read_file(home / "config.json"));
  ASSERT_TRUE(config);
  // Each lookup gives null for a missing key, so the steps are guarded in turn and the assertion
  // below stops the test before the first element is read.
  const auto* projects = config->find("launcher") ? config->find("launcher")->find("projects") : nullptr;
  ASSERT_TRUE(projects && projects->is_array() && !projects->as_array().empty());
  EXPECT_EQ(projects->as_array()[0].as_string(), project.path().string());
}

// For each template the chosen version decides both answers. The versions offered cover the
// choice: stable before prerelease, the highest of those, yanked ones passed over, and a
// prerelease when there is nothing else.
TEST_F(KpmUnityInvoke, TemplatesNeedTheirNewestUsableVersionsEditorAndModules) {
  test_support::ListingBuilder listing;
  // The last argument is a JSON object with the version's further fields, such as the Unity
  // version, the modules and the yanked mark.
  auto offer = [&](const char* name, const char* version, const char* extra) {
    listing.version(name, version, "https://cdn.example/t.zip", "zip", extra);
  };
  offer("com.tolmek.template.a", "1.0.0",
        R"({"unity":"2022.3","unityModules":["windows-il2cpp","mac-il2cpp","linux-mono"]})");
  offer("com.tolmek.template.a", "2.0.0-beta.1", R"({"unity":"6000.1"})");
  offer("com.tolmek.template.a", "0.9.0", R"({"unity":"2021.3"})");
  offer("com.tolmek.template.y", "1.0.0", R"({"unity":"2022.3","yanked":true})");
  offer("com.other.y", "1.0.0", R"({"unity":"2022.3","yanked":true,"unityModules":["linux-mono"]})");
  // The release part is joined to the Unity version, 6000.5 and 9f1 giving 6000.5.9f1. The modules
  // are a plain string here, not an array, and count as none.
  offer("com.other.b", "1.0.0", R"({"unity":"6000.5","unityRelease":"9f1","unityModules":"linux-mono"})");
  // rc.2 is higher but yanked, so rc.1 is used and the answer is 6000.5, not 6000.4.
  offer("com.other.c", "1.0.0-rc.1", R"({"unity":"6000.5"})");
  offer("com.other.c", "1.0.0-rc.2", R"({"unity":"6000.4","yanked":true})");
  // The listing is turned into text at this point and copied into the handler, so versions offered
  // later would not be served.
  registry.route("GET", "/reg/kpm.json",
                 [body = listing.json()](const HttpRequest&) { return HttpResponse::json(body); });

  // The expected values are JSON text, quotes included, so null and a version string can be
  // compared in the same way.
  struct Case {
    const char* name;
    const char* editor;
    const char* modules;
  };
  // The first template takes 1.0.0 over 2.0.0-beta.1 and 0.9.0. Its mac-il2cpp is answered as
  // mac-mono, while its linux-mono is kept. The second has no usable version, so its editor is
  // null, yet it gets three default modules; com.other.y is just as yanked and gets none, so those
  // defaults depend on the template's name.
  const Case cases[] = {
      {"com.tolmek.template.a", R"("2022.3")", R"(["windows-il2cpp","mac-mono","linux-mono"])"},
      {"com.tolmek.template.y", "null", R"(["windows-il2cpp","mac-mono","linux-il2cpp"])"},
      {"com.other.y", "null", "[]"},
      {"com.other.b", R"("6000.5.9f1")", "[]"},
      {"com.other.c", R"("6000.5")", "[]"},
      {"com.not.offered", "null", "[]"},
  };
  auto invoke = start();
  int id = 0;
  // Each template takes two request ids, one for the editor and one for the modules, so ids never
  // repeat within the conversation.
  for (const auto& c : cases) {
    const std::string arg = fmt::format(R"({{"template":"{}"}})", c.name);
    EXPECT_EQ(ask(invoke, ++id, "kpm_required_editor", arg), fmt::format(R"({{"ok":{}}})", c.editor)) << c.name;
    EXPECT_EQ(ask(invoke, ++id, "kpm_required_modules", arg), fmt::format(R"({{"ok":{}}})", c.modules)) << c.name;
  }
}

// Versions that are not complete must be refused before any request. Complete ones are looked up
// at the service, and a link comes back only when the reply has a usable revision for that same
// version.
TEST_F(KpmUnityInvoke, TheHubLinkTakesTheRevisionOfTheReleaseService) {
  // Keyed by the version asked for, with status and body. The first match decides: for 9f3 it has
  // a g, which is no hex digit, and the good second one is not tried. For 9f4 the entry of another
  // version is skipped and the upper case is kept. The 503 for 9f6 still has a readable body and
  // gives a link.
  const std::map<std::string, std::pair<int, std::string>> replies = {
      {"6000.5.9f1", {200, R"({"results":[{"version":"6000.5.9f1","shortRevision":"abc123"}]})"}},
      {"6000.5.9f2", {200, R"({"results":[{"version":"6000.5.9f2","shortRevision":""}]})"}},
      {"6000.5.9f3",
       {200,
        R"({"results":[{"version":"6000.5.9f3","shortRevision":"abg123"},{"version":"6000.5.9f3","shortRevision":"abc123"}]})"}},
      {"6000.5.9f4",
       {200,
        R"({"results":[{"version":"6000.5.9f5","shortRevision":"aaa"},{"version":"6000.5.9f4","shortRevision":"ABC123","x":[]}]})"}},
      {"6000.5.9f6", {503, R"({"results":[{"version":"6000.5.9f6","shortRevision":"0f"}]})"}},
      {"6000.5.9f7", {200, "<html>"}},
      {"6000.5.9f8", {200, R"({"results":[{"shortRevision":"abc"}]})"}},
      {"6000.5.9f9", {200, R"({"results":[{"version":"6000.5.9f9"}]})"}},
  };
  // The server outlives this body: its handler keeps a copy of the answers.
  releases.route("GET", "/unity/editor/release/v1/releases", [replies](const HttpRequest& r) {
    // Takes the version out of the query: "version=6000.5.9f1&limit=1" is cut at the ampersand,
    // then the eight characters of "version=" are dropped, leaving 6000.5.9f1. This relies on
    // version being the first parameter.
    const auto v = r.query.substr(0, r.query.find('&')).substr(std::string("version=").size());
    const auto it = replies.find(v);
    if (it == replies.end()) return HttpResponse::text("unknown", 404);
    // The pair holds the status first and the body second, while the response takes them the other
    // way round.
    return HttpResponse::json(it->second.second, it->second.first);
  });
  const std::pair<const char*, const char*> cases[] = {
      {"6000.5.9f1", R"("unityhub://6000.5.9f1/abc123")"},
      {"6000.5.9f2", "null"},
      {"6000.5.9f3", "null"},
      {"6000.5.9f4", R"("unityhub://6000.5.9f4/ABC123")"},
      {"6000.5.9f6", R"("unityhub://6000.5.9f6/0f")"},
      {"6000.5.9f7", "null"},
      {"6000.5.9f8", "null"},
      {"6000.5.9f9", "null"},
  };
  auto invoke = start();
  int id = 0;
  // Not full editor versions: no request at all.
  for (const char* version : {"6000.5", "6000.5.9", "6000.5.9f1 ", "6000.5.9f1;", "6000.5.9f1&limit=9", ""})
    EXPECT_EQ(ask(invoke, ++id, "kpm_hub_install_link", fmt::format(R"({{"version":"{}"}})", version)),
              R"({"ok":null})")
        << version;
  // Must stand before the loop below, whose versions do reach the service.
  EXPECT_EQ(releases.request_count(), 0u);
  for (const auto& [version, expected] : cases)
    EXPECT_EQ(ask(invoke, ++id, "kpm_hub_install_link", fmt::format(R"({{"version":"{}"}})", version)),
              fmt::format(R"({{"ok":{}}})", expected))
        << version;
  const auto seen = releases.requests();
  // One request per case, so neither the 503 nor the unreadable replies lead to another try. The
  // assertion also guards the access to the first request.
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].query, "version=6000.5.9f1&limit=1");
  EXPECT_EQ(seen[0].header("User-Agent"), "orvane-launcher/0.6.37");
}

}  // namespace
