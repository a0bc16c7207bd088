#include "install_dir/folder_forms.hpp"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "orvane-launcher-core/project_delete.hpp"
#include "orvane-launcher-core/protected_folders.hpp"
#include "platform/path_key.hpp"

namespace orvane::install_dir {

namespace fs = std::filesystem;
using orvane_launcher_core::protected_folders::key_is_same_or_inside;

namespace {

// Which files the folder's path reaches: a link made, removed or pointed
// elsewhere, or a folder replaced, gives another print.
struct Print {
  struct Node {
    int err = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t type = 0;
    bool operator==(const Node&) const = default;
  };
  Node followed, itself, parent;
  bool operator==(const Print&) const = default;
};

Print::Node node(const fs::path& p, bool follow) {
  struct stat st{};
  if ((follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return {errno};
  return {0, st.st_dev, st.st_ino, st.st_mode & S_IFMT};
}

Print print_of(const fs::path& p) {
  Print out{node(p, true), node(p, false), {}};
  // A folder that is gone resolves through its parent.
  if (out.followed.err != 0) out.parent = node(p.parent_path(), true);
  return out;
}

class Cache {
 public:
  Forms forms(const fs::path& folder) {
    const Print print = print_of(folder);
    {
      std::lock_guard lock(mutex_);
      if (auto it = kept_.find(folder.native()); it != kept_.end() && it->second.print == print)
        return it->second.forms;
    }
    Forms forms = forms_now(folder);
    std::lock_guard lock(mutex_);
    // Folders once registered and since moved or removed are dropped now and then.
    if (kept_.size() >= max_kept) kept_.clear();
    kept_.insert_or_assign(folder.native(), Entry{print, forms});
    return forms;
  }

 private:
  static constexpr std::size_t max_kept = 8192;
  struct Entry {
    Print print;
    Forms forms;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> kept_;
};

}  // namespace

Forms forms_now(const fs::path& folder) {
  return {platform::path_key(folder), orvane_launcher_core::project_delete::comparable_path(folder)};
}

Forms registered_forms(const fs::path& folder) {
  static Cache cache;
  return cache.forms(folder);
}

bool within(const Forms& a, const Forms& b) {
  return key_is_same_or_inside(a.written, b.written) || key_is_same_or_inside(a.resolved, b.resolved);
}

}  // namespace orvane::install_dir
