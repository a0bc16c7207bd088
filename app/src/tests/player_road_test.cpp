// A player's whole road through the back end without a window, in one
// orvane-invoke process: sign in through the browser's link, the library,
// the first install, an update by patches, runs that find nothing (or one
// flipped byte) to do, and a launch whose game asks the launcher for a
// credential over its pipes. Service and CDN are the loopback fakes.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"
#include "kdist-core/update/state.hpp"
#include "kdist-core/update/updater.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/catalogue.hpp"
#include "test-support/command.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"
#include "test-support/service_road.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::FileTree;

constexpr std::uint32_t chunk = 4096;

// Reports its arguments, working folder and channel, says hello and asks
// for a credential over the channel, reports both answers, and exits 3.
std::string game_script(const fs::path& report) {
  return fmt::format(R"sh(#!/bin/sh
for a in "$@"; do last=$a; done
fds=${{last#--orvane-launcher-ipc=}}
r=${{fds%,*}}; w=${{fds#*,}}
{{
  echo "args:$*"
  echo "cwd:$(pwd)"
  if [ -e /proc/$$/fd/$r ] && [ -e /proc/$$/fd/$w ]; then echo "fds:open"; else echo "fds:closed"; fi
  # Reopened by path each time: a fixed fd number could be one of the two.
  out=/proc/$$/fd/$w in=/proc/$$/fd/$r
  echo '{{"jsonrpc":"2.0","id":1,"method":"session/hello"}}' >"$out"
  read -r hello <"$in"; echo "hello:$hello"
  echo '{{"jsonrpc":"2.0","id":2,"method":"session/getToken"}}' >"$out"
  read -r token <"$in"; echo "token:$token"
}} > '{0}.tmp' 2>&1
mv '{0}.tmp' '{0}'
exit 3
)sh",
                     report.string());
}

std::string b3sum(const fs::path& file) {
  auto run = test_support::run_command({"b3sum", "--no-names", file.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

// One harness process; answers and events are read as they arrive.
class Road {
 public:
  explicit Road(std::vector<std::string> argv) : c_(argv) {}

  // The answer of one command ("ok" or "err" part), with every line that came before it.
  std::string call(std::string_view cmd, std::string_view args = "{}") {
    const int id = ++id_;
    const std::size_t from = c_.lines().size();
    c_.send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args));
    const std::string prefix = fmt::format(R"({{"id":{},)", id);
    auto line = c_.wait_for([&](const std::string& l) { return l.starts_with(prefix); });
    EXPECT_TRUE(line) << cmd << " got no answer; last lines:\n" << tail();
    last_ = std::vector<std::string>(c_.lines().begin() + static_cast<std::ptrdiff_t>(from), c_.lines().end());
    return line ? "{" + line->substr(prefix.size()) : "(no answer)";
  }
  template <class Pred>
  std::optional<std::string> wait_for(Pred pred) {
    auto line = c_.wait_for(pred);
    EXPECT_TRUE(line) << "last lines:\n" << tail();
    return line;
  }
  void send(const std::string& line) { c_.send(line); }
  // The payloads of one event among the lines of the last call.
  std::vector<records::Value> events(std::string_view name) const {
    std::vector<records::Value> out;
    const std::string prefix = fmt::format(R"({{"event":"{}",)", name);
    for (const auto& l : last_)
      if (l.starts_with(prefix))
        if (auto v = records::parse(l); v && v->find("payload")) out.push_back(*v->find("payload"));
    return out;
  }
  std::vector<records::Value> progress(std::string_view kind) const {
    std::vector<records::Value> out;
    for (auto& p : events("update-progress"))
      if (p.find("kind") && p.find("kind")->as_string() == kind) out.push_back(p);
    return out;
  }
  test_support::CommandResult finish() { return c_.finish(); }

 private:
  std::string tail() const {
    const auto& lines = c_.lines();
    std::string out;
    for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }
  test_support::Conversation c_;
  std::vector<std::string> last_;
  int id_ = 0;
};

std::uint64_t number(const records::Value& v, std::string_view key) {
  return static_cast<std::uint64_t>(v.find(key)->as_number().as_double());
}
std::string text(const records::Value& v, std::string_view key) {
  const records::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}
std::vector<std::string> skipped(const Road& road, std::string_view reason) {
  std::vector<std::string> out;
  for (const auto& s : road.progress("file_skipped"))
    if (text(s, "reason") == reason) out.push_back(text(s, "path"));
  std::sort(out.begin(), out.end());
  return out;
}

struct PlayerRoad : ::testing::Test {
  test_support::TempEnv env;
  test_support::ServiceRoad road;
  test_support::Catalogue catalogue{road.cdn(), road.account().game_id, "main", chunk, road.account().depot_id};
  fs::path report = env.root() / "game-report";
  FileTree one, two;

  PlayerRoad() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    env.set("ORVANE_LOG", std::nullopt);
    env.set("TOLMEK__API__BASE_URL", road.service().base_url());
    auto trees = test_support::road_trees(chunk, game_script(report));
    one = std::move(trees.one);
    two = std::move(trees.two);

    test_support::Catalogue::Options options;
    options.user_modifiable = {"cfg/user.cfg"};
    options.executable = {"bin/game.sh"};
    options.profile_args = {"--cache=${cache_dir}"};
    options.block_headers = {{"X-Road-Token", "cdn-pass"}};
    catalogue.publish("1.0.0", one, options);
    catalogue.publish("1.1.0", two, options);
    catalogue.patch("1.0.0", "1.1.0", env.root() / "rdiff");
    test_support::write_tree(env.root() / "tree-1", one);
    test_support::write_tree(env.root() / "tree-2", two);
  }

  fs::path game_dir() const { return update_fixture::game_dir(road.account().game_id); }
  std::string install_args() const {
    return update_fixture::install_args(road.account().game_id, road.account().game_name);
  }
  std::string check_args() const { return update_fixture::check_args(road.account().game_id); }
  std::size_t depot_requests() { return road.cdn().server().request_count() - manifest_requests(); }
  std::size_t manifest_requests() {
    std::size_t n = 0;
    for (const auto& r : road.cdn().server().requests()) n += r.path.starts_with("/manifests/");
    return n;
  }
  std::vector<std::string> depot_paths_since(std::size_t from) {
    std::vector<std::string> out;
    const auto all = road.cdn().server().requests();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].path.starts_with("/depot/")) out.push_back(all[i].path);
    return out;
  }
  void expect_tree(const fs::path& tree, const FileTree& files, std::initializer_list<std::string> except = {}) {
    for (const auto& [path, _] : files) {
      if (std::find(except.begin(), except.end(), path) != except.end()) continue;
      ASSERT_TRUE(fs::is_regular_file(game_dir() / path)) << path;
      EXPECT_EQ(b3sum(game_dir() / path), b3sum(tree / path)) << path;
    }
  }
};

// The road's sign-in page, fetched as a browser would, shows the user and
// links back with the launcher's own state; following it signs in.
TEST_F(PlayerRoad, SignInThroughTheRoadsPage) {
  Road invoke({test_support::program_path("orvane-invoke"), "--update-endpoint", road.update_feed()});
  auto begun = records::parse(invoke.call("begin_login"));
  ASSERT_TRUE(begun && begun->find("ok"));
  const std::string url = begun->find("ok")->find("url")->as_string();
  const std::string state = begun->find("ok")->find("state")->as_string();
  ASSERT_TRUE(url.starts_with(road.service().base_url() + "/v1/auth/login?")) << url;

  const auto page = test_support::run_command({"curl", "-sS", "--fail", url});
  ASSERT_EQ(page.exit_code, 0) << page.err;
  EXPECT_NE(page.out.find("Signed in as <strong>ada</strong>"), std::string::npos) << page.out;
  const std::string prefix = "<a id=\"continue\" href=\"";
  const std::size_t at = page.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << page.out;
  std::string link = page.out.substr(at + prefix.size(), page.out.find('"', at + prefix.size()) - at - prefix.size());
  for (std::size_t amp; (amp = link.find("&amp;")) != std::string::npos;) link.replace(amp, 5, "&");
  EXPECT_EQ(link, "k-launcher://auth?code=road-code&state=" + state);

  invoke.send(fmt::format(R"({{"link":"{}"}})", link));
  auto finished = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"login-finished")"); });
  ASSERT_TRUE(finished);
  EXPECT_NE(finished->find(R"("error":null)"), std::string::npos) << *finished;
  EXPECT_EQ(invoke.call("current_session"), R"({"ok":{"authenticated":true,"user_handle":"ada"}})");
  // Settings, Creator reads the account's API keys from the road too.
  EXPECT_EQ(invoke.call("list_api_keys"), R"({"ok":[]})");
  EXPECT_EQ(road.unexpected(), std::vector<std::string>{});
}

// A state that needs escaping comes back encoded in the link and escaped in
// the page; without a state there is nothing to link back to.
TEST_F(PlayerRoad, SignInPageEscapesTheStateAndRefusesNone) {
  const std::string base = road.service().base_url() + "/v1/auth/login?client=desktop";
  const auto odd = test_support::run_command({"curl", "-sS", "--fail", base + "&state=a%20b%26c%3C%22"});
  ASSERT_EQ(odd.exit_code, 0) << odd.err;
  EXPECT_NE(odd.out.find(R"(href="k-launcher://auth?code=road-code&amp;state=a%20b%26c%3C%22")"), std::string::npos)
      << odd.out;
  for (const std::string& target : {base, base + "&state="}) {
    const auto none = test_support::run_command({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", target});
    EXPECT_EQ(none.out, "400") << target;
  }
}

TEST_F(PlayerRoad, SignInInstallUpdateAndLaunch) {
  Road invoke({test_support::program_path("orvane-invoke"), "--update-endpoint", road.update_feed()});
  const auto& account = road.account();

  // ---- Sign-in and library.
  const std::string begun = invoke.call("begin_login");
  auto page = records::parse(begun);
  ASSERT_TRUE(page && page->find("ok") && page->find("ok")->find("state")) << begun;
  const std::string state = page->find("ok")->find("state")->as_string();
  invoke.send(fmt::format(R"({{"link":"k-launcher://auth?code=road-code&state={}"}})", state));
  auto finished = invoke.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"login-finished")"); });
  ASSERT_TRUE(finished);
  EXPECT_NE(finished->find(R"("error":null)"), std::string::npos) << *finished;
  EXPECT_EQ(invoke.call("current_session"), R"({"ok":{"authenticated":true,"user_handle":"ada"}})");
  const std::string library = invoke.call("get_library");
  EXPECT_TRUE(library.starts_with(
      fmt::format(R"({{"ok":[{{"id":"{}","display_name":"{}",)", account.game_id, account.game_name)))
      << library;
  ASSERT_FALSE(road.service_requests("/v1/client/library").empty());
  for (const auto& r : road.service_requests("/v1/client/library"))
    EXPECT_EQ(r.header("Authorization"), "Bearer " + account.session_token);

  // ---- Version 1.0.0 from nothing.
  road.offer(catalogue.version("1.0.0"));
  const auto& entry_one = catalogue.version("1.0.0").depots.at(0);
  EXPECT_EQ(invoke.call("check_for_updates", check_args()),
            fmt::format(R"({{"ok":{{"kind":"available","installed_version":null,"available_version":"1.0.0",)"
                        R"("install_size_bytes":{},"download_size_bytes":{}}}}})",
                        entry_one.install_size_bytes, entry_one.download_size_bytes));
  const std::string installed = invoke.call("install_updates", install_args());
  EXPECT_NE(installed.find(R"("version":"1.0.0")"), std::string::npos) << installed;
  EXPECT_NE(installed.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << installed;
  {
    const auto progress = invoke.events("update-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(text(progress.front(), "kind"), "plan");
    std::vector<std::string> stages;
    std::uint64_t downloading_bytes = 0;
    for (const auto& s : invoke.progress("stage")) {
      stages.push_back(text(s, "stage"));
      if (stages.back() == "Downloading") downloading_bytes = number(s, "total_bytes");
    }
    std::vector<std::string> road_stages;
    for (const auto& s : stages)
      if (s == "Cleaning" || s == "Downloading" || s == "Finalizing") road_stages.push_back(s);
    EXPECT_EQ(road_stages, (std::vector<std::string>{"Cleaning", "Downloading", "Finalizing"}));
    std::uint64_t largest = 0;
    for (const auto& c : invoke.progress("chunk")) largest = std::max(largest, number(c, "bytes_done"));
    EXPECT_GT(downloading_bytes, 0u);
    EXPECT_EQ(largest, downloading_bytes);
    const auto samples = invoke.progress("network");
    ASSERT_FALSE(samples.empty());
    for (std::size_t i = 1; i < samples.size(); ++i)
      EXPECT_GE(number(samples[i], "bytes_received"), number(samples[i - 1], "bytes_received"));
  }
  {
    auto recorded =
        kdist_core::update::read_install_state(kdist_core::update::Updater(game_dir(), kdist_core::Platform::Windows));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->version, "1.0.0");
    EXPECT_EQ(recorded->config.launch, catalogue.version("1.0.0").config.launch);
  }
  EXPECT_NE(invoke.call("list_apps").find(fmt::format(R"("{}")", account.game_id)), std::string::npos);
  expect_tree(env.root() / "tree-1", one);

  // ---- Version 1.1.0 by patches.
  road.offer(catalogue.version("1.1.0"));
  {
    // Patched files count their stored deltas; the user's file, which the
    // estimate cannot tell from a changed one, its chunks scaled to the wire.
    std::uint64_t patch_bytes = 0;
    for (const auto& p : catalogue.patch_manifest("1.1.0").patches) patch_bytes += p.stored_size;
    const auto& offered = catalogue.version("1.1.0");
    const std::uint64_t chunk_bytes = kdist_core::manifest::expected_download_bytes(
        offered.depots, kdist_core::Platform::Windows, two.at("cfg/user.cfg").size());
    EXPECT_EQ(invoke.call("check_for_updates", check_args()),
              fmt::format(R"({{"ok":{{"kind":"available","installed_version":"1.0.0","available_version":"1.1.0",)"
                          R"("install_size_bytes":{},"download_size_bytes":{}}}}})",
                          offered.depots.at(0).install_size_bytes, patch_bytes + chunk_bytes));
  }
  const std::size_t before_update = road.cdn().server().request_count();
  const std::string updated = invoke.call("install_updates", install_args());
  EXPECT_NE(updated.find(R"("installed_version_after":"1.1.0")"), std::string::npos) << updated;
  {
    std::vector<std::string> patched;
    for (const auto& c : invoke.progress("chunk"))
      if (text(c, "source") == "patched") patched.push_back(text(c, "path"));
    patched.erase(std::unique(patched.begin(), patched.end()), patched.end());
    EXPECT_EQ(patched, catalogue.patched("1.1.0"));
    const auto fetched = depot_paths_since(before_update);
    for (const auto& delta : catalogue.delta_paths("1.1.0"))
      EXPECT_NE(std::find(fetched.begin(), fetched.end(), delta), fetched.end()) << delta;
    for (const auto& path : catalogue.patched("1.1.0"))
      for (const auto& c : catalogue.chunk_paths("1.1.0", path))
        EXPECT_EQ(std::find(fetched.begin(), fetched.end(), c), fetched.end()) << path << " came by chunks";
    for (const auto& c : catalogue.chunk_paths("1.1.0", "assets/sub/moved.bin"))
      EXPECT_EQ(std::find(fetched.begin(), fetched.end(), c), fetched.end()) << "the moved file was downloaded";
    EXPECT_EQ(skipped(invoke, "moved"), std::vector<std::string>{"assets/sub/moved.bin"});
    EXPECT_EQ(skipped(invoke, "user_modified"), std::vector<std::string>{"cfg/user.cfg"});
  }
  EXPECT_FALSE(fs::exists(game_dir() / "old" / "dropped.bin"));
  EXPECT_FALSE(fs::exists(game_dir() / "legacy"));
  EXPECT_EQ(test_support::read_file(game_dir() / "cfg/user.cfg"), "volume=3\n");
  expect_tree(env.root() / "tree-2", two, {"cfg/user.cfg"});

  // ---- Nothing to do, then one flipped byte.
  const std::size_t before_idle = depot_requests();
  const std::string idle = invoke.call("install_updates", install_args());
  EXPECT_NE(idle.find(R"("up_to_date_before":true)"), std::string::npos) << idle;
  EXPECT_TRUE(invoke.progress("chunk").empty());
  EXPECT_EQ(depot_requests(), before_idle);

  {
    const fs::path words = game_dir() / "data/words.txt";
    std::string content = test_support::read_file(words);
    content[chunk + 10] ^= 1;
    test_support::write_file(words, content);
  }
  const std::size_t before_repair = road.cdn().server().request_count();
  invoke.call("install_updates", install_args());
  EXPECT_EQ(depot_paths_since(before_repair),
            std::vector<std::string>{catalogue.chunk_paths("1.1.0", "data/words.txt").at(1)});
  expect_tree(env.root() / "tree-2", two, {"cfg/user.cfg"});

  // ---- Launch: the game asks for a credential over its pipes.
  invoke.send(fmt::format(R"({{"id":900,"cmd":"launch_game","args":{{"gameId":"{}","req":{{}}}}}})", account.game_id));
  std::optional<std::string> launched, exited;
  while (!launched || !exited) {
    auto l = invoke.wait_for([](const std::string& l) {
      return l.starts_with(R"({"id":900,)") || l.starts_with(R"({"event":"game-exited")");
    });
    if (!l) break;
    (l->starts_with(R"({"id":900,)") ? launched : exited) = *l;
  }
  ASSERT_TRUE(launched && exited);
  EXPECT_EQ(*exited, R"({"event":"game-exited","payload":{"exit_code":3,"crashed":true}})");
  auto outcome = records::parse(*launched);
  ASSERT_TRUE(outcome && outcome->find("ok")) << *launched;
  EXPECT_TRUE(outcome->find("ok")->find("spawned")->as_bool());
  const auto& args = outcome->find("ok")->find("args")->as_array();
  ASSERT_EQ(args.size(), 2u) << *launched;
  EXPECT_EQ(args[0].as_string(), "--cache=" + orvane_launcher_core::paths::default_ugc_cache_dir().string());
  EXPECT_TRUE(args[1].as_string().starts_with("--orvane-launcher-ipc=")) << args[1].as_string();
  const std::string seen = test_support::read_file(report);
  EXPECT_NE(seen.find("fds:open"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("protocol":"1.7.0")"), std::string::npos) << seen;
  EXPECT_NE(
      seen.find(fmt::format(R"(token:{{"jsonrpc":"2.0","id":2,"result":{{"credential":"{}",)", account.child_token)),
      std::string::npos)
      << seen;

  const auto run = invoke.finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find(account.session_token), std::string::npos) << "the session token reached the log";
  EXPECT_EQ(road.unexpected(), std::vector<std::string>{});
}

}  // namespace
