// How long the folder owner's commands take with many registered games:
// `proposed_install_dir` of new ids, `uninstall_app` of registered ones and
// `discard_partial_install`, each timed from the request line to its answer
// through orvane-invoke, with the one before settled; then the owner's own
// share of the first two, in this process.
//
//   build/bin/bench-owner [GAMES [RUNS]]     300 games and 20 runs by default
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "install_dir/install_dir.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "state/launcher_state.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string game_id(int i) { return fmt::format("g{:04}", i); }

// state.json as the launcher writes it, each game's folder with a few files.
void write_library(int games) {
  const fs::path library = orvane_launcher_core::paths::default_library_dir();
  std::string apps;
  for (int i = 0; i < games; ++i) {
    const fs::path dir = library / game_id(i);
    test_support::write_file(dir / "bin" / "game", "#!/bin/sh\n");
    test_support::write_file(dir / "data.bin", std::string(4096, 'd'));
    apps += fmt::format(
        R"({}    "{}": {{
      "display_name": "Game {}",
      "install_dir": "{}",
      "installed_version": "1.0.0",
      "installed_at": "2025-04-01T09:30:15Z",
      "last_updated_at": "2025-04-01T09:30:15Z"
    }})",
        i ? ",\n" : "", game_id(i), i, dir.string());
  }
  test_support::write_file(library / "state.json",
                           fmt::format("{{\n  \"schema_version\": 1,\n  \"installed_apps\": {{\n{}\n  }}\n}}", apps));
}

struct Figures {
  std::vector<double> ms;
  void print(std::string_view what) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-26s median %7.2f ms   max %7.2f ms   (%zu runs)\n", std::string(what).c_str(), ms[ms.size() / 2],
                ms.back(), ms.size());
  }
};

double timed(test_support::Conversation& c, int id, const std::string& cmd, const std::string& args) {
  // What the command before started in the background (an uninstall's
  // shortcut pass) ends first: each figure is one command's alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const auto start = Clock::now();
  c.send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args));
  const std::string prefix = fmt::format(R"({{"id":{},)", id);
  auto line = c.wait_for([&](const std::string& l) { return l.starts_with(prefix); });
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!line || line->find(R"("err":)") != std::string::npos)
    std::fprintf(stderr, "%s: %s\n", cmd.c_str(), line ? line->c_str() : "(no answer)");
  return ms;
}

// The owner alone, in this process: what an unregistered game's proposal
// and a registered game's removal ask of it.
void owner_alone(int runs) {
  auto state = orvane::state::read_state_at(orvane::state::state_path());
  if (!state) return;
  const fs::path library = orvane_launcher_core::paths::default_library_dir();
  Figures proposing, removing;
  for (int i = 0; i < runs; ++i) {
    const std::string id = fmt::format("new{}", i);
    auto start = Clock::now();
    (void)orvane::install_dir::free_install_dir(library, id,
                                                orvane::install_dir::registered_others(*state, id, library));
    proposing.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const std::string game = state->installed_apps.begin()->first;
    start = Clock::now();
    const auto others = orvane::install_dir::registered_others(*state, game, library);
    (void)orvane::install_dir::conflict_of(state->installed_apps.begin()->second.install_dir, others);
    removing.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  proposing.print("owner: a new game's folder");
  removing.print("owner: a removal's check");
}

int run(int argc, char** argv) {
  const int games = argc > 1 ? std::stoi(argv[1]) : 300;
  const int runs = argc > 2 ? std::min(std::stoi(argv[2]), games) : 20;
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  env.set("ORVANE_LOG", "warn");
  write_library(games);

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  int id = 0;
  timed(invoke, ++id, "list_apps", "{}");  // started and the registry read
  Figures proposed, uninstalled, discarded, listed;
  for (int i = 0; i < runs; ++i) listed.ms.push_back(timed(invoke, ++id, "list_apps", "{}"));
  for (int i = 0; i < runs; ++i)
    proposed.ms.push_back(timed(invoke, ++id, "proposed_install_dir", fmt::format(R"({{"appId":"new{}"}})", i)));
  for (int i = 0; i < runs; ++i)
    discarded.ms.push_back(timed(invoke, ++id, "discard_partial_install", fmt::format(R"({{"gameId":"new{}"}})", i)));
  for (int i = 0; i < runs; ++i)
    uninstalled.ms.push_back(
        timed(invoke, ++id, "uninstall_app", fmt::format(R"({{"appId":"{}"}})", game_id(games - 1 - i))));
  invoke.finish();
  std::printf("%d registered games\n", games);
  proposed.print("proposed_install_dir");
  discarded.print("discard_partial_install");
  uninstalled.print("uninstall_app");
  // What uninstall_app answers: every game's folder walked for its size.
  listed.print("list_apps (for reference)");
  owner_alone(runs);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-owner: %s\n", e.what());
    return 1;
  }
}
