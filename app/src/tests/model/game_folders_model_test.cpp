// Random sequences of what the page and the machine do to game folders:
// install, repair, two installs of one game at once, pause and cancel,
// discard, uninstall, relocation (copying or, for a folder that is gone,
// repointing), a game's move meeting its own install, repair, uninstall or
// discard, a launch meeting the game's move or uninstall, a user's folder
// with the name a removal sets a game's folder aside under, a new default
// install folder, and the harness killed in the middle of an uninstall, a
// move or an install and started again. Ids that name one folder
// ("a.b"/"a_b", "game."/"game "), moves and default folders inside another
// game's folder, and a damaged entry naming the home folder. After every
// step, from the disk:
//  - no two registered games share a folder or nest one in the other;
//  - nothing outside the game folders changed (the user's folders of an
//    aside's name included);
//  - a registered game is whole at its version, or its launch is refused,
//    and no torn one is up to date;
//  - no command removes or moves a folder a started game runs from;
//  - two installs of one game at once: each ends whole, or is refused in
//    words, or both are refused alike;
//  - an install used the folder the page was proposed just before;
//  - a game's files are whole only in its registered folder after its move
//    met one of its own jobs;
//  - every command was answered (the harness did not fall over).
// Seed and count come from RC_PARAMS (scripts/model-test runs it longer).
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include "app-test-support/launch_fixture.hpp"
#include "app-test-support/update_fixture.hpp"
#include "kdist-core/update/state.hpp"
#include "orvane-launcher-core/project_delete.hpp"
#include "records/records.hpp"
#include "state/launcher_state.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace kc = kdist_core;
using orvane_launcher_core::project_delete::is_same_or_inside;
using update_fixture::Invoke;

const std::vector<std::string> game_ids = {"a.b", "a_b", "game.", "game ", "host"};
constexpr const char* damaged_id = "victim";  // registered at the home folder
const std::string version = "1.0.0";

std::string quoted(const std::string& s) { return records::to_text(records::Value(s)).value(); }
std::string id_args(std::string_view key, const std::string& id) {
  return fmt::format(R"({{"{}":{}}})", key, quoted(id));
}

test_support::Bytes content(std::size_t n, std::uint8_t seed) {
  test_support::Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// One machine per sequence: its own HOME, service and CDN.
struct Machine {
  test_support::TempEnv env;
  test_support::FakeService svc;
  test_support::FakeCdn cdn;
  test_support::Depot depot = test_support::make_depot("d1", 1024, 3);
  std::map<std::string, test_support::Bytes> files;  // the published game
  fs::path p1, p2;                                   // folders the user may choose
  std::map<fs::path, std::string> sentinels;         // files no game owns
  std::unique_ptr<Invoke> invoke;
  std::vector<std::string> transcript;  // every command and its answer, for a failure's report

  Machine() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    env.set("TOLMEK__API__BASE_URL", svc.base_url());
    env.set("ORVANE_LOG", std::nullopt);
    orvane_launcher_core::session::set_api_base_url(svc.base_url());
    svc.reply_graphql("RegisterLauncherSession", R"({"data":{"identity":{"registerLauncherSession":true}}})");
    orvane_launcher_core::session::Session s;
    s.schema = orvane_launcher_core::session::current_schema;
    s.token = std::string(update_fixture::token);
    s.user_handle = "ada";
    if (!orvane_launcher_core::session::save(s)) throw std::runtime_error("session");

    // Runs until the gate opens (or the machine's folder goes), through a
    // shell that names nothing in the game's folder: only the launch knows
    // it runs from there.
    const std::string game =
        "#!/bin/sh\nexec /bin/sh -c 'while [ -d \"$1\" ] && [ ! -e \"$0\" ]; do sleep 0.05; done' '" + gate().string() +
        "' '" + env.root().string() + "'\n";
    files["bin/game"] = test_support::Bytes(game.begin(), game.end());
    for (int i = 0; i < 8; ++i) files[fmt::format("data/{}/f{}.bin", i % 3, i)] = content(300 + i * 500, i + 2);
    files["big.bin"] = content(std::size_t{24} * 1024, 9);
    for (const auto& [path, bytes] : files) {
      auto& entry = depot.add(cdn, path, bytes);
      if (path == "bin/game") entry.permissions = kc::manifest::Permissions{true, std::nullopt};
    }
    auto vm = test_support::version_manifest("g", "main", version, {depot.publish(cdn)}, cdn.base_url());
    vm.config.launch = {launch_fixture::profile("main", "bin/game")};
    test_support::serve_version_manifest(svc, vm);

    p1 = env.root() / "p1";
    p2 = env.root() / "p2";
    const fs::path home = env.home();
    sentinels = {{home / "keep.txt", "home"},
                 {home / "x" / "keep-x.txt", "home x"},
                 {p1 / "sentinel.txt", "p1"},
                 {p2 / "inner" / "sentinel.txt", "p2"},
                 {library().parent_path() / "beside-library.txt", "root"}};
    for (const auto& [path, text] : sentinels) test_support::write_file(path, text);
    orvane::state::LauncherState st;
    if (!orvane::state::register_installed_app(st, damaged_id, "Victim", home, version))
      throw std::runtime_error("state");
  }
  ~Machine() {
    if (invoke) invoke->finish();
  }

  fs::path gate() const { return env.root() / "gate"; }

  static fs::path library() { return orvane_launcher_core::settings::Settings::defaults().default_install_dir; }

  Invoke& harness() {
    if (!invoke) invoke = std::make_unique<Invoke>();
    return *invoke;
  }
  // The answer, which must come: a harness that falls over fails the sequence.
  std::string call(std::string_view cmd, const std::string& args) {
    std::string answer = harness().call(cmd, args);
    transcript.push_back(fmt::format("{} {} -> {}", cmd, args, answer));
    RC_ASSERT(answer != "(no answer)");
    return answer;
  }
  void kill() {
    if (invoke) invoke->kill();
    invoke.reset();
    transcript.push_back("(killed)");
  }

  static std::optional<boundary::LauncherState> registry() {
    auto st = orvane::state::read_state_at(orvane::state::state_path());
    if (!st) return std::nullopt;
    return std::move(*st);
  }

  fs::path chosen_parent(int which) const {
    auto st = registry();
    switch (which) {
      case 0: return p1;
      case 1: return p2;
      case 2: return library();
      case 3: return env.home();
      default: {
        // Inside whichever game's folder is registered first (the damaged entry aside).
        if (st)
          for (const auto& [id, app] : st->installed_apps)
            if (id != damaged_id) return app.install_dir;
        return p1;
      }
    }
  }

  bool whole(const fs::path& dir) const {
    const kc::update::Updater updater(dir, kc::Platform::Windows);
    if (kc::update::installed_version(updater) != version || kc::update::update_under_way(dir)) return false;
    for (const auto& [path, bytes] : files) {
      std::error_code ec;
      if (!fs::is_regular_file(dir / path, ec)) return false;
      const std::string on_disk = test_support::read_file(dir / path);
      if (test_support::Bytes(on_disk.begin(), on_disk.end()) != bytes) return false;
    }
    return true;
  }

  void check_invariants() {
    auto st = registry();
    RC_ASSERT(st.has_value());
    std::vector<std::pair<std::string, fs::path>> games;
    for (const auto& [id, app] : st->installed_apps)
      if (id != damaged_id) games.emplace_back(id, app.install_dir);
    for (std::size_t i = 0; i < games.size(); ++i) {
      for (std::size_t j = i + 1; j < games.size(); ++j) {
        const fs::path& a = games[i].second;
        const fs::path& b = games[j].second;
        std::error_code ec1, ec2;
        const fs::path ra = fs::weakly_canonical(a, ec1), rb = fs::weakly_canonical(b, ec2);
        const bool clash = is_same_or_inside(a, b) || is_same_or_inside(b, a) ||
                           (!ec1 && !ec2 && (is_same_or_inside(ra, rb) || is_same_or_inside(rb, ra)));
        RC_ASSERT_FALSE(clash);
      }
    }
    RC_ASSERT(st->installed_apps.contains(damaged_id));
    RC_ASSERT(st->installed_apps.at(damaged_id).install_dir == env.home());
    for (const auto& [path, text] : sentinels) {
      std::error_code ec;
      RC_ASSERT(fs::is_regular_file(path, ec));
      RC_ASSERT(test_support::read_file(path) == text);
    }
    for (const auto& [id, dir] : games) {
      if (whole(dir)) continue;
      const std::string launched = call("dry_run_launch", fmt::format(R"({{"gameId":{},"req":{{}}}})", quoted(id)));
      RC_ASSERT(launched.find("dry-run: no process spawned") == std::string::npos);
      const std::string checked = call("check_for_updates", id_args("gameId", id));
      RC_ASSERT(checked.find(R"("kind":"up_to_date")") == std::string::npos);
    }
  }
};

struct Model {};
using Step = rc::state::Command<Model, Machine>;

std::string install_args(const std::string& id) {
  return fmt::format(R"({{"gameId":{},"displayName":"Game {}"}})", quoted(id), id.size());
}
std::string relocate_args(const std::string& id, const fs::path& parent) {
  return fmt::format(R"({{"appId":{},"parentDir":{}}})", quoted(id), quoted(parent.string()));
}

rc::Gen<std::string> any_id() {
  std::vector<std::string> ids = game_ids;
  ids.push_back(damaged_id);
  return rc::gen::elementOf(ids);
}

// The folder the page proposes, then an install; the two must agree.
struct Install : Step {
  std::string id = *any_id();
  void run(const Model&, Machine& m) const override {
    const std::string proposed = m.call("proposed_install_dir", id_args("appId", id));
    const std::string answer = m.call("install_updates", install_args(id));
    if (answer.starts_with(R"({"ok":)")) {
      // A folder the page was refused is never installed into either.
      RC_ASSERT(proposed.starts_with(R"({"ok":)"));
      const std::string dir = proposed.substr(6, proposed.size() - 7);
      RC_ASSERT(answer.find(fmt::format(R"("install_dir":{})", dir)) != std::string::npos);
    }
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "install " << quoted(id); }
};

// Paused as soon as the download starts, the partial files kept or thrown away.
struct PauseInstall : Step {
  std::string id = *any_id();
  bool discard = *rc::gen::arbitrary<bool>();
  void run(const Model&, Machine& m) const override {
    test_support::FakeCdn::Reply slow;
    slow.trickle_chunk = 512;
    slow.trickle_interval = std::chrono::milliseconds(10);
    for (const auto& c : m.depot.manifest.files.front().chunks)
      m.cdn.always(test_support::FakeCdn::chunk_path("d1", c.text()), slow);
    Invoke& h = m.harness();
    h.send(fmt::format(R"({{"id":9001,"cmd":"install_updates","args":{}}})", install_args(id)));
    auto first = h.wait_for([](const std::string& l) {
      return l.find(R"("kind":"file_started")") != std::string::npos || l.starts_with(R"({"id":9001,)");
    });
    RC_ASSERT(first.has_value());
    // Both answers are awaited together: either may come first.
    bool installed = first->starts_with(R"({"id":9001,)");
    bool cancelled = false;
    h.send(fmt::format(R"({{"id":9003,"cmd":"cancel_install","args":{{"discard":{}}}}})", discard));
    while (!installed || !cancelled) {
      auto answer = h.wait_for(
          [](const std::string& l) { return l.starts_with(R"({"id":9001,)") || l.starts_with(R"({"id":9003,)"); });
      RC_ASSERT(answer.has_value());
      m.transcript.push_back(fmt::format("pause install {} -> {}", id, *answer));
      (answer->starts_with(R"({"id":9001,)") ? installed : cancelled) = true;
    }
    m.cdn.clear_behaviour();
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "pause install " << quoted(id) << (discard ? " discarding" : ""); }
};

struct Uninstall : Step {
  std::string id = *any_id();
  void run(const Model&, Machine& m) const override {
    m.call("uninstall_app", id_args("appId", id));
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "uninstall " << quoted(id); }
};

struct Discard : Step {
  std::string id = *any_id();
  void run(const Model&, Machine& m) const override {
    m.call("discard_partial_install", id_args("gameId", id));
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "discard " << quoted(id); }
};

// 0, 1: folders of the user's; 2: the library; 3: home; 4: inside a game's folder.
struct Relocate : Step {
  std::string id = *any_id();
  int parent = *rc::gen::inRange(0, 5);
  void run(const Model&, Machine& m) const override {
    m.call("relocate_installed_app", relocate_args(id, m.chosen_parent(parent)));
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "relocate " << quoted(id) << " to parent " << parent; }
};

// A game's move with one of its own jobs sent on the move's first event:
// an install or repair, an uninstall or a discard. Whichever goes first,
// the game's files end in one folder, the registered one, or in none.
struct MoveMeets : Step {
  std::string id = *rc::gen::elementOf(game_ids);
  int what = *rc::gen::inRange(0, 3);
  int parent = *rc::gen::inRange(0, 3);
  void run(const Model&, Machine& m) const override {
    const auto before = Machine::registry();
    std::optional<fs::path> old_dir;
    if (before && before->installed_apps.contains(id)) {
      old_dir = before->installed_apps.at(id).install_dir;
      // Enough to copy that the job arrives while the move runs.
      std::error_code ec;
      if (fs::is_directory(*old_dir, ec))
        test_support::write_file(*old_dir / "saves" / "slot.bin", std::string(std::size_t{4} << 20, 's'));
    }
    Invoke& h = m.harness();
    h.send(fmt::format(R"({{"id":9004,"cmd":"relocate_installed_app","args":{}}})",
                       relocate_args(id, m.chosen_parent(parent))));
    auto first = h.wait_for([](const std::string& l) {
      return l.starts_with(R"({"event":"relocate-progress")") || l.starts_with(R"({"id":9004,)");
    });
    RC_ASSERT(first.has_value());
    const std::string job = what == 0   ? fmt::format(R"("install_updates","args":{})", install_args(id))
                            : what == 1 ? fmt::format(R"("uninstall_app","args":{})", id_args("appId", id))
                                        : fmt::format(R"("discard_partial_install","args":{})", id_args("gameId", id));
    h.send(fmt::format(R"({{"id":9005,"cmd":{}}})", job));
    bool moved = first->starts_with(R"({"id":9004,)");
    std::string move_answer = moved ? *first : "";
    bool done = false;
    while (!moved || !done) {
      auto answer = h.wait_for(
          [](const std::string& l) { return l.starts_with(R"({"id":9004,)") || l.starts_with(R"({"id":9005,)"); });
      RC_ASSERT(answer.has_value());
      m.transcript.push_back(fmt::format("move of {} meets {} -> {}", id, what, *answer));
      if (answer->starts_with(R"({"id":9004,)")) {
        moved = true;
        move_answer = *answer;
      } else {
        done = true;
      }
    }
    // The move's new folder, when it answered one.
    std::optional<fs::path> new_dir;
    if (constexpr std::string_view ok = R"({"id":9004,"ok":)"; move_answer.starts_with(ok)) {
      auto text = records::parse(std::string_view(move_answer).substr(ok.size(), move_answer.size() - ok.size() - 1));
      if (text && text->is_string()) new_dir = fs::path(text->as_string());
    }
    const auto after = Machine::registry();
    RC_ASSERT(after.has_value());
    const std::optional<fs::path> now =
        after->installed_apps.contains(id) ? std::optional(after->installed_apps.at(id).install_dir) : std::nullopt;
    for (const auto& dir : {old_dir, new_dir}) {
      if (!dir || dir == now) continue;
      // A folder of the game's that the registry does not name holds no whole game.
      RC_ASSERT_FALSE(m.whole(*dir));
    }
    m.check_invariants();
  }
  void show(std::ostream& os) const override {
    os << "move " << quoted(id) << " to parent " << parent << " meeting its "
       << (what == 0   ? "install"
           : what == 1 ? "uninstall"
                       : "discard");
  }
};

// The answers of these requests, whichever comes first (events between them
// are passed over).
std::map<int, std::string> answers_of(Machine& m, std::set<int> ids) {
  std::map<int, std::string> out;
  while (!ids.empty()) {
    auto line = m.harness().wait_for([&](const std::string& l) {
      for (int id : ids)
        if (l.starts_with(fmt::format(R"({{"id":{},)", id))) return true;
      return false;
    });
    RC_ASSERT(line.has_value());
    m.transcript.push_back(*line);
    const int id = std::stoi(line->substr(6));
    out[id] = *line;
    ids.erase(id);
  }
  return out;
}

std::optional<std::string> launched_executable(const std::string& answer) {
  auto v = records::parse(std::string_view(answer));
  if (!v || !v->is_object()) return std::nullopt;
  const records::Value* ok = v->find("ok");
  if (!ok || !ok->is_object()) return std::nullopt;
  const records::Value* spawned = ok->find("spawned");
  const records::Value* exe = ok->find("executable");
  if (!spawned || !spawned->is_bool() || !spawned->as_bool() || !exe || !exe->is_string()) return std::nullopt;
  return exe->as_string();
}

// A launch meeting the game's move or uninstall: sent in one write either
// way round, or on the move's first event, or once the game runs. A game
// that started runs on (until its gate opens) from a folder no command
// removed or moved.
struct LaunchMeets : Step {
  std::string id = *rc::gen::elementOf(game_ids);
  int how = *rc::gen::inRange(0, 4);  // launch first, launch second, on the move's first event, once it runs
  bool uninstall = *rc::gen::arbitrary<bool>();
  int parent = *rc::gen::inRange(0, 3);
  void run(const Model&, Machine& m) const override {
    Invoke& h = m.harness();
    const std::string launch =
        fmt::format(R"({{"id":9101,"cmd":"launch_game","args":{{"gameId":{},"req":{{}}}}}})", quoted(id));
    const std::string other =
        uninstall ? fmt::format(R"({{"id":9102,"cmd":"uninstall_app","args":{}}})", id_args("appId", id))
                  : fmt::format(R"({{"id":9102,"cmd":"relocate_installed_app","args":{}}})",
                                relocate_args(id, m.chosen_parent(parent)));
    std::map<int, std::string> got;
    if (how == 0 || how == 1) {
      h.send(how == 0 ? launch + "\n" + other : other + "\n" + launch);
      got = answers_of(m, {9101, 9102});
    } else if (how == 2 && !uninstall) {
      h.send(other);
      auto first = h.wait_for([](const std::string& l) {
        return l.starts_with(R"({"event":"relocate-progress")") || l.starts_with(R"({"id":9102,)");
      });
      RC_ASSERT(first.has_value());
      h.send(launch);
      if (first->starts_with(R"({"id":9102,)")) {
        got = answers_of(m, {9101});
        got[9102] = *first;
      } else {
        got = answers_of(m, {9101, 9102});
      }
    } else {
      h.send(launch);
      got = answers_of(m, {9101});
      h.send(other);
      got[9102] = answers_of(m, {9102})[9102];
    }
    const std::string& launched = got[9101];
    const std::string& answered = got[9102];
    m.transcript.push_back(fmt::format("launch of {} meets {} ({}): {} / {}", id, uninstall ? "uninstall" : "move", how,
                                       launched, answered));
    if (auto exe = launched_executable(launched)) {
      // The gate is shut: the game still runs, so its folder stays.
      RC_ASSERT_FALSE(answered.starts_with(R"({"id":9102,"ok")"));
      std::error_code ec;
      RC_ASSERT(fs::is_regular_file(*exe, ec));
      test_support::write_file(m.gate(), "");
      RC_ASSERT(h.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"game-exited")"); }));
      fs::remove(m.gate());
    }
    m.check_invariants();
  }
  void show(std::ostream& os) const override {
    os << "launch " << quoted(id) << " meeting its " << (uninstall ? "uninstall" : "move") << " (" << how << ")";
  }
};

// Two installs (or repairs) of one game in one write: never both in its folder.
struct DoubleInstall : Step {
  std::string id = *any_id();
  void run(const Model&, Machine& m) const override {
    m.harness().send(fmt::format(R"({{"id":9201,"cmd":"install_updates","args":{}}})", install_args(id)) + "\n" +
                     fmt::format(R"({{"id":9202,"cmd":"install_updates","args":{}}})", install_args(id)));
    // As the answer alone: {"ok":...} or {"err":...}.
    auto got = answers_of(m, {9201, 9202});
    const std::string a = "{" + got[9201].substr(11);
    const std::string b = "{" + got[9202].substr(11);
    const std::string busy =
        fmt::format(R"({{"err":"Wait for the install of Game {} to finish, then try again."}})", id.size());
    for (const auto& [mine, theirs] : {std::pair{a, b}, std::pair{b, a}})
      RC_ASSERT(mine.starts_with(R"({"ok":)") || mine == busy || mine == theirs);
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "two installs of " << quoted(id); }
};

// The user keeps a folder of their own under the name a removal of the
// game's folder would set it aside under.
struct PlantAside : Step {
  std::string id = *any_id();
  void run(const Model&, Machine& m) const override {
    const std::string proposed = m.call("proposed_install_dir", id_args("appId", id));
    auto v = records::parse(std::string_view(proposed));
    if (!v || !v->is_object() || !v->find("ok") || !v->find("ok")->is_string()) return;
    const fs::path aside = v->find("ok")->as_string() + ".kxremoving";
    const fs::path notes = aside / "notes.txt";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec))) return;
    test_support::write_file(notes, "the user's " + id);
    m.sentinels[notes] = "the user's " + id;
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "a user's folder of the aside name of " << quoted(id); }
};

// The user deletes a game's folder by hand: its next move only repoints.
struct LoseFolder : Step {
  std::string id = *rc::gen::elementOf(game_ids);
  void run(const Model&, Machine& m) const override {
    auto st = Machine::registry();
    if (st && st->installed_apps.contains(id)) {
      std::error_code ec;
      fs::remove_all(st->installed_apps.at(id).install_dir, ec);
    }
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "lose the folder of " << quoted(id); }
};

struct SetDefault : Step {
  int parent = *rc::gen::inRange(0, 5);
  void run(const Model&, Machine& m) const override {
    m.call("set_default_install_dir", fmt::format(R"({{"path":{}}})", quoted(m.chosen_parent(parent).string())));
    m.check_invariants();
  }
  void show(std::ostream& os) const override { os << "default folder under parent " << parent; }
};

// SIGKILL once the command has sent `lines` lines (its events), or at once.
struct KillDuring : Step {
  int what = *rc::gen::inRange(0, 3);
  std::string id = *any_id();
  int lines = *rc::gen::inRange(0, 4);
  void run(const Model&, Machine& m) const override {
    Invoke& h = m.harness();
    const std::string cmd =
        what == 0   ? fmt::format(R"("uninstall_app","args":{})", id_args("appId", id))
        : what == 1 ? fmt::format(R"("relocate_installed_app","args":{})", relocate_args(id, m.chosen_parent(0)))
                    : fmt::format(R"("install_updates","args":{})", install_args(id));
    h.send(fmt::format(R"({{"id":9002,"cmd":{}}})", cmd));
    for (int i = 0; i < lines; ++i)
      if (!h.wait_for([](const std::string&) { return true; })) break;
    m.kill();
    m.check_invariants();
  }
  void show(std::ostream& os) const override {
    os << "kill during "
       << (what == 0   ? "uninstall"
           : what == 1 ? "relocate"
                       : "install")
       << " of " << quoted(id) << " after " << lines << " lines";
  }
};

RC_GTEST_PROP(GameFoldersModel, EveryStepKeepsTheFolderRule, ()) {
  Machine machine;
  const Model model;
  // Bounded sequences: each step starts real work in the harness.
  const auto steps = *rc::gen::resize(
      12,
      rc::state::gen::commands(
          model, rc::state::gen::execOneOfWithArgs<Install, Install, PauseInstall, Uninstall, Discard, Relocate,
                                                   Relocate, MoveMeets, MoveMeets, LoseFolder, SetDefault, KillDuring,
                                                   KillDuring, LaunchMeets, LaunchMeets, DoubleInstall, PlantAside>()));
  RC_CLASSIFY(steps.size() >= 6, "six steps or more");
  // A failure that a rerun does not repeat (timing) is still reported in full:
  // rapidcheck shows only the rerun's outcome.
  try {
    rc::state::runAll(steps, model, machine);
  } catch (const rc::detail::CaseResult& failed) {
    std::cerr << "model failure: " << failed.description << "\n";
    for (const auto& line : machine.transcript) std::cerr << "  " << line << "\n";
    if (machine.invoke) std::cerr << "harness log:\n" << machine.invoke->finish().log << "\n";
    machine.invoke.reset();
    throw;
  } catch (const std::exception& failed) {
    std::cerr << "model failure: " << failed.what() << "\n";
    for (const auto& line : machine.transcript) std::cerr << "  " << line << "\n";
    throw;
  }
}

}  // namespace
