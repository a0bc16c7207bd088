// fs-witness-writer ROOT WAY: writes ROOT/made/record (a new folder and a
// file in it) and prints "done" on its standard output.
//
//   whole           the file written to a temporary, flushed, renamed, its
//                   folder flushed, and the new folder flushed into ROOT
//   no-file-sync    without flushing the file
//   no-folder-sync  without flushing the folder that got the name
//   no-parent-sync  without flushing ROOT, which got the new folder
//   durable-tree    a small tree through the platform's durable step
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/durable_tree.hpp"

namespace {

namespace fs = std::filesystem;

bool write_file(const fs::path& path, std::string_view bytes, bool flush) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && (!flush || ::fsync(fd) == 0);
  return ::close(fd) == 0 && ok;
}

bool flush_folder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool durable_tree(const fs::path& root) {
  if (!platform::create_durable_directories(root / "made")) return false;
  platform::DurableTree tree(root / "made");
  for (const char* name : {"record", "deep/a/one", "deep/b/two"}) {
    const fs::path file = root / "made" / name;
    fs::create_directories(file.parent_path());
    if (!write_file(file, "the content\n", false)) return false;
    tree.file(file);
  }
  return tree.finish().has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: fs-witness-writer ROOT whole|no-file-sync|no-folder-sync|no-parent-sync|durable-tree\n");
    return 2;
  }
  const fs::path root = argv[1];
  const std::string_view way = argv[2];
  bool ok = true;
  if (way == "durable-tree") {
    ok = durable_tree(root);
  } else {
    const fs::path folder = root / "made";
    ok = ::mkdir(folder.c_str(), 0755) == 0 &&
         write_file(folder / "record.tmp", "the content\n", way != "no-file-sync") &&
         ::rename((folder / "record.tmp").c_str(), (folder / "record").c_str()) == 0 &&
         (way == "no-folder-sync" || flush_folder(folder)) && (way == "no-parent-sync" || flush_folder(root));
  }
  if (!ok) {
    std::perror("fs-witness-writer");
    return 1;
  }
  // Straight to the descriptor, past stdio, as another program might.
  return ::write(1, "done\n", 5) == 5 ? 0 : 1;
}
