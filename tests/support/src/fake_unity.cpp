/*
 * Writes shell scripts that take the place of a Unity editor and its hub, and finds the processes
 * of a group that still run. Both scripts can record their arguments in a file; the hub's also
 * appends JSON lines to a log, creates module folders and can then stay running until it is
 * killed. live_processes_in_group reads /proc, so a test can see what is left after such a kill.
 */
#include "test-support/fake_unity.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "test-support/files.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// A word for sh between single quotes.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // sh has no escape inside single quotes, so a quote closes the word, adds an escaped quote and
    // opens the word again: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

void write_script(const fs::path& program, const std::string& body) {
  write_file(program, "#!/bin/sh\n" + body);
  // Without the execute bits the script could not be started as a program.
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

// Writes the arguments to `file` whole (through a sibling name), so a reader
// never sees half of them.
std::string record_arguments(const fs::path& file) {
  const std::string part = sh_quote(file.string() + ".part");
  return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + part + " && mv " + part + " " +
         sh_quote(file.string()) + "\n";
}

}  // namespace

// The script writes one argument per line, so an argument that holds a newline comes back as two
// entries.
std::vector<std::string> FakeEditor::arguments() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(argv_file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

FakeEditor fake_editor(const fs::path& root, std::string_view version) {
  FakeEditor editor;
  editor.folder = root / std::string(version);
  editor.program = editor.folder / "Editor" / "Unity";
  editor.argv_file = editor.folder / "argv.txt";
  write_script(editor.program, record_arguments(editor.argv_file));
  return editor;
}

fs::path module_folder(const fs::path& editor_folder, std::string_view module_id) {
  // The id is split at its first dash: "linux-il2cpp" leads to
  // LinuxStandaloneSupport/Variations/linux64_player_development_il2cpp. Any system but linux and
  // mac gets the Windows folder, and an id without a dash leaves the backend empty.
  const auto dash = module_id.find('-');
  const std::string os(module_id.substr(0, dash));
  const std::string backend(dash == std::string_view::npos ? "" : module_id.substr(dash + 1));
  std::string support = "WindowsStandaloneSupport";
  std::string variation = "win64_player_development_" + backend;
  if (os == "linux") {
    support = "LinuxStandaloneSupport";
    variation = "linux64_player_development_" + backend;
  } else if (os == "mac") {
    support = "MacStandaloneSupport";
    variation = "macosx64_development_" + backend;
  }
  return editor_folder / "Editor" / "Data" / "PlaybackEngines" / support / "Variations" / variation;
}

void write_fake_hub(const fs::path& program, const FakeHub& hub) {
  std::string body;
  const std::string log = sh_quote(hub.log.string());
  // The shell's >> creates the log file but not its folder, so the folder must be made first.
  body += "mkdir -p " + sh_quote(hub.log.parent_path().string()) + "\n";
  if (hub.argv_file) body += record_arguments(*hub.argv_file);
  // $$ is expanded when the script runs, so the line carries the pid of the hub's own shell.
  body += "printf '{\"level\":\"info\",\"pid\":%s,\"message\":\"install-modules started\"}\\n' $$ >> " + log + "\n";
  // The folders are made before either loop below, since neither loop ends by itself.
  for (const auto& [folder, id] : hub.installs)
    body += "mkdir -p " + sh_quote(module_folder(folder, id).string()) + "\n";
  if (hub.lock_wait) {
    body += "while :; do\n";
    // A given lock_pid makes the message name that process; otherwise the script names itself.
    // lock_wait also takes precedence over stay.
    const std::string pid = hub.lock_pid ? std::to_string(*hub.lock_pid) : "$$";
    body += "  printf '{\"level\":\"info\",\"pid\":%s,\"message\":\"install lock held by another installation\"}\\n' " +
            pid + " >> " + log + "\n";
    body += "  sleep " + hub.interval + "\ndone\n";
  } else if (hub.stay) {
    body += "while :; do sleep 1; done\n";
  }
  write_script(program, body);
}

std::vector<int> live_processes_in_group(int group) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // In /proc the folders named by digits alone are the processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // The program name stands in parentheses and may itself hold spaces or ")", so the fields are
    // counted from the last one: "7 (a) b) S 1 5" gives state S, parent 1 and group 5.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    // A zombie (Z) has ended and only waits to be reaped, so it does not count as live, nor does a
    // dead one (X).
    if (pgrp == group && state != "Z" && state != "X") out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace test_support
