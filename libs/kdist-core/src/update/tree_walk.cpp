/*
 * Visits a folder tree with an explicit stack instead of recursion, so deep trees do not use up
 * the call stack. list_dir fills a frame with one folder's entries, and walk_tree takes them one
 * by one, pushing a new frame for each subfolder it can list. A visitor's error ends the walk at
 * once, while a failure to read goes through on_error first.
 */
#include "update/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "update/posix_file.hpp"

namespace kdist_core::update {
namespace {

namespace fs = std::filesystem;

struct Item {
  std::string name;
  EntryType type;
};

// One folder being walked. `next` is the index of the first item not yet visited; the frame is
// popped when it reaches items.size().
struct Frame {
  fs::path dir;
  std::string prefix;  // relative path of `dir` followed by '/', empty at the root
  std::vector<Item> items;
  std::size_t next = 0;
};

EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  if (S_ISREG(mode)) return EntryType::File;
  return EntryType::Other;
}

// Lists a folder; `follow` only for the root.
std::error_code list_dir(const fs::path& dir, bool follow, std::vector<Item>& out) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // Makes the open fail if a listed folder has since been replaced by a link, so the walk does not
  // leave the tree.
  if (!follow) flags |= O_NOFOLLOW;
  const int fd = ::open(dir.c_str(), flags);
  if (fd < 0) return posix::last_error();
  // On success the stream owns fd and closedir closes it; only on failure is fd closed by hand.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // Saved before the close, which may change errno.
    const auto ec = posix::last_error();
    ::close(fd);
    return ec;
  }
  std::error_code ec;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) ec = posix::last_error();
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    EntryType type;
    switch (e->d_type) {
      case DT_DIR: type = EntryType::Directory; break;
      case DT_REG: type = EntryType::File; break;
      case DT_LNK: type = EntryType::Link; break;
      // Some file systems do not report a type, so the entry itself is asked, without following a
      // link.
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // unreadable: skipped
        type = type_of_mode(st.st_mode);
        break;
      }
      default: type = EntryType::Other;
    }
    out.push_back({e->d_name, type});
  }
  ::closedir(d);
  return ec;
}

}  // namespace

std::error_code walk_tree(const fs::path& root, const std::function<std::error_code(const WalkEntry&)>& visit,
                          const std::function<bool(const fs::path&, std::error_code)>& on_error) {
  auto failed = [&](const fs::path& p, std::error_code ec) -> std::error_code {
    return on_error(p, ec) ? std::error_code{} : ec;
  };

  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return failed(root, posix::last_error());
  if (!S_ISDIR(st.st_mode)) return visit(WalkEntry{root, {}, type_of_mode(st.st_mode)});

  std::vector<Frame> stack;
  stack.push_back({root, {}, {}, 0});
  if (auto ec = list_dir(root, true, stack.back().items)) {
    // With the frame gone, a root whose error is skipped ends as an empty walk, even if some
    // entries had been read.
    stack.pop_back();
    if (auto e = failed(root, ec)) return e;
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    // Moved into a local because the push_back below may reallocate the stack and leave `top`
    // dangling.
    const Item item = std::move(top.items[top.next++]);
    fs::path path = top.dir / item.name;
    std::string relative = top.prefix + item.name;
    if (auto ec = visit(WalkEntry{path, relative, item.type})) return ec;
    if (item.type != EntryType::Directory) continue;
    // The prefix carries its slash: for folder "a" it is "a/", which makes its entry "b" the
    // relative path "a/b".
    Frame child{std::move(path), relative + '/', {}, 0};
    if (auto ec = list_dir(child.dir, false, child.items)) {
      if (auto e = failed(child.dir, ec)) return e;
      continue;
    }
    stack.push_back(std::move(child));
  }
  return {};
}

}  // namespace kdist_core::update
