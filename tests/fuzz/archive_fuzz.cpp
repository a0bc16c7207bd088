// links: kpm_core
// Feeds arbitrary bytes to the package archive reader as a zip file:
// inspected strictly and leniently, then extracted into a fresh folder two
// levels below a private root. Whatever the archive says, nothing may appear
// in the root outside that folder, and nothing inside it may be a link.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "kpm-core/archive.hpp"

namespace {

namespace stdfs = std::filesystem;

struct Root {
  stdfs::path dir;
  stdfs::path zip;
  stdfs::path guard;
  stdfs::path destination;
  Root() {
    dir = stdfs::temp_directory_path() / ("archive-fuzz-" + std::to_string(::getpid()));
    stdfs::remove_all(dir);
    zip = dir / "package.zip";
    guard = dir / "guard" / "sentinel";
    destination = dir / "a" / "b" / "out";
    stdfs::create_directories(guard.parent_path());
    std::ofstream(guard) << "untouched";
  }
  ~Root() {
    std::error_code ec;
    stdfs::remove_all(dir, ec);
  }
};

bool inside(const stdfs::path& p, const stdfs::path& folder) {
  const auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// Every entry of the root is the archive, the guard, the destination's
// parents, or below the destination; nothing below it is a link.
void check_nothing_escaped(const Root& root) {
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(root.dir, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const stdfs::path& p = it->path();
    if (inside(p, root.destination)) {
      if (it->is_symlink()) std::abort();
      continue;
    }
    if (p == root.zip || p == root.guard || p == root.guard.parent_path() || p == root.destination) continue;
    if (p == root.dir / "a" || p == root.dir / "a" / "b") continue;
    std::abort();
  }
  if (ec) std::abort();
  std::ifstream in(root.guard);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text != "untouched") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace archive = kpm_core::archive;
  static const Root root;
  {
    std::ofstream out(root.zip, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)archive::inspect(root.zip, archive::Expected{"com.example.fuzz", "1.0.0"}, true);
  (void)archive::inspect(root.zip, std::nullopt, false);
  (void)archive::read_entry_text(root.zip, "package.json");

  stdfs::remove_all(root.destination);
  stdfs::create_directories(root.destination);
  (void)archive::extract(root.zip, root.destination);
  check_nothing_escaped(root);
  stdfs::remove_all(root.destination);
  return 0;
}
