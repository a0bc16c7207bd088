/*
 * Finds running processes that belong to a folder, either because their executable lies below it
 * or because they run a "#!" script from it. collect_matches tests a given process list against
 * one root key, while ProcessSnapshot prepares the keys of every usable process once, so in_dir
 * can be asked about several folders without listing processes again. Both compare normalized path
 * text by whole components.
 */
#include "orvane-launcher-core/processes.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/path_key.hpp"

namespace fs = std::filesystem;

namespace orvane_launcher_core::processes {

namespace {

constexpr std::string_view deleted_suffix = " (deleted)";

std::optional<fs::path> real_path(const fs::path& p) {
  // realpath allocates its result with malloc, hence the free deleter. A path that cannot be
  // resolved gives nullopt.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(p.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// A program whose file was replaced or removed while it runs reads back
// with " (deleted)" after its name.
fs::path reported_image(const fs::path& image) {
  const std::string& text = image.native();
  if (text.size() > deleted_suffix.size() && text.ends_with(deleted_suffix)) {
    return fs::path(text.substr(0, text.size() - deleted_suffix.size()));
  }
  return image;
}

// Strictly below the folder, by whole components (the root's key is "/").
bool key_inside(const std::string& key, const std::string& root) {
  // With root "/games/a" the prefix is "/games/a/", so "/games/a/x" matches while "/games/ab/x"
  // and the folder itself do not.
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  return key.size() > prefix.size() && key.starts_with(prefix);
}

// The path as given, then resolved through every link on the way.
bool path_inside(const fs::path& path, const std::string& root) {
  if (key_inside(normalize_path_text(path), root)) return true;
  auto resolved = real_path(path);
  return resolved && key_inside(normalize_path_text(*resolved), root);
}

bool starts_with_shebang(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting if the argument names a FIFO with no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[2] = {};
  const bool ok = ::read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
  ::close(fd);
  return ok;
}

// argv[0] or argv[1] naming a "#!" script inside the folder: the kernel runs
// such a script as `interpreter [arg] script`, so /proc's exe is the
// interpreter and only the command line names the script.
bool script_inside(const platform::ProcessInfo& process, const std::string& root) {
  if (!process.command_line) return false;
  const auto& argv = *process.command_line;
  for (std::size_t i = 0; i < argv.size() && i < 2; ++i) {
    if (argv[i].empty()) continue;
    fs::path arg(argv[i]);
    if (arg.is_relative()) {
      // A relative argument belongs to that process's working directory, not ours; without one it
      // cannot be placed and is skipped.
      if (!process.cwd) continue;
      arg = *process.cwd / arg;
    }
    // The path test comes first, so files outside the folder are not opened.
    if (path_inside(arg, root) && starts_with_shebang(arg)) return true;
  }
  return false;
}

}  // namespace

std::string normalize_path_text(const fs::path& path) { return platform::path_key(path); }

// root must already be a key from normalize_path_text, since it is compared as plain text.
bool same_path(const std::string& root, const platform::ProcessInfo& process) {
  if (process.image_path && path_inside(reported_image(*process.image_path), root)) return true;
  return script_inside(process, root);
}

std::vector<RunningProcess> collect_matches(const std::vector<platform::ProcessInfo>& snapshot,
                                            const std::string& root) {
  std::vector<RunningProcess> out;
  for (const auto& p : snapshot) {
    if (p.zombie || p.pid <= 0) continue;
    if (same_path(root, p)) out.push_back({p.name, static_cast<std::uint32_t>(p.pid)});
  }
  return out;
}

ProcessSnapshot ProcessSnapshot::take() { return ProcessSnapshot(platform::list_process_locations()); }

ProcessSnapshot::ProcessSnapshot(const std::vector<platform::ProcessInfo>& processes) {
  // The keys same_path compares, each made once.
  const auto add_path = [](std::vector<std::string>& keys, const fs::path& path) {
    keys.push_back(normalize_path_text(path));
    // Keeping both forms lets a program started through a link match by either location.
    if (auto resolved = real_path(path)) keys.push_back(normalize_path_text(*resolved));
  };
  for (const auto& p : processes) {
    if (p.zombie || p.pid <= 0) continue;
    Entry e{{p.name, static_cast<std::uint32_t>(p.pid)}, {}};
    if (p.image_path) add_path(e.keys, reported_image(*p.image_path));
    if (p.command_line) {
      const auto& argv = *p.command_line;
      for (std::size_t i = 0; i < argv.size() && i < 2; ++i) {
        if (argv[i].empty()) continue;
        fs::path arg(argv[i]);
        if (arg.is_relative()) {
          if (!p.cwd) continue;
          arg = *p.cwd / arg;
        }
        // No folder is known yet at this point, so an argument has to be opened whatever its
        // location, unlike in script_inside.
        if (starts_with_shebang(arg)) add_path(e.keys, arg);
      }
    }
    if (!e.keys.empty()) entries_.push_back(std::move(e));
  }
}

std::vector<RunningProcess> ProcessSnapshot::in_dir(const fs::path& folder) const {
  // A folder reached through a link is compared by its real location; if it cannot be resolved,
  // the given path is used.
  const std::string root = normalize_path_text(real_path(folder).value_or(folder));
  std::vector<RunningProcess> found;
  for (const auto& e : entries_) {
    if (std::any_of(e.keys.begin(), e.keys.end(), [&](const std::string& key) { return key_inside(key, root); }))
      found.push_back(e.process);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return found;
}

std::vector<RunningProcess> processes_in_dir(const fs::path& folder) { return ProcessSnapshot::take().in_dir(folder); }

}  // namespace orvane_launcher_core::processes
