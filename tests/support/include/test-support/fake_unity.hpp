#pragma once
// Stand-ins for Unity's programs: an editor that records the arguments it was
// started with, the build-support folders an editor's modules leave, and a
// Unity Hub script that writes its own log lines, installs modules and then
// ends or keeps running.
//
//   auto editor = test_support::fake_editor(env.program_files() / "Unity/Hub/Editor", "6000.5.9f1");
//   test_support::FakeHub hub;
//   hub.log = appdata / "UnityHub/logs/info-log.json";
//   hub.installs = {{editor.folder, "windows-il2cpp"}};
//   test_support::write_fake_hub(env.program_files() / "Unity Hub/Unity Hub.exe", hub);

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

struct FakeEditor {
  std::filesystem::path folder;     // <root>/<version>
  std::filesystem::path program;    // <folder>/Editor/Unity
  std::filesystem::path argv_file;  // its arguments, one a line, once it ran

  // The arguments it was started with; empty until it has run.
  std::vector<std::string> arguments() const;
};

// An editor folder <root>/<version> whose program records its arguments.
FakeEditor fake_editor(const std::filesystem::path& root, std::string_view version);

// The build-support folder a module id ("windows-il2cpp", "mac-mono", ...)
// leaves in an editor folder.
std::filesystem::path module_folder(const std::filesystem::path& editor_folder, std::string_view module_id);

struct FakeHub {
  std::filesystem::path log;  // the Hub's info-log.json, appended to
  // The modules it installs: (editor folder, module id).
  std::vector<std::pair<std::filesystem::path, std::string>> installs;
  // Reports, with its own process id, that it waits for another install's
  // lock, every `interval` seconds until it is killed.
  bool lock_wait = false;
  std::string interval = "0.2";
  // The process id the lock reports name, when not its own.
  std::optional<int> lock_pid;
  // Keeps running (quietly) instead of ending.
  bool stay = false;
  // Where it writes its arguments, one a line.
  std::optional<std::filesystem::path> argv_file;
};

// A "#!/bin/sh" script at `program` (folders made, mode 0755).
void write_fake_hub(const std::filesystem::path& program, const FakeHub& hub);

// The processes of the group (its leader's pid) that still run, zombies left out.
std::vector<int> live_processes_in_group(int group);

}  // namespace test_support
