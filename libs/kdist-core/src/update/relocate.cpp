#include "kdist-core/update/relocate.hpp"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "update/posix_file.hpp"
#include "update/tree_walk.hpp"

namespace kdist_core::update {
namespace {

namespace fs = std::filesystem;

// `inner` has all of `outer`'s components in front (equal paths included).
bool starts_with_components(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The parent and final name of a path, read by components: a trailing
// separator or "." adds nothing, a final ".." is no name, a bare root or
// nothing at all has no parent.
struct Split {
  bool has_parent = false;
  fs::path parent;
  std::optional<fs::path> name;
};

Split split_last(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const auto& c : p) {
    if (c.empty() || c == ".") continue;
    parts.push_back(c);
  }
  Split s;
  if (parts.empty() || (parts.size() == 1 && p.has_root_directory())) return s;
  s.has_parent = true;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) s.parent /= parts[i];
  if (parts.back() != "..") s.name = parts.back();
  return s;
}

DistError relocate(std::string text) { return DistError::Relocate{std::move(text)}; }

// The canonical form `folder` would have once made: its nearest existing
// ancestor made canonical, the missing rest appended. Nothing is created, so
// a refused destination leaves the disk as it was. The missing part holds no
// links, so its ".." parts are read by name.
std::expected<fs::path, DistError> canonical_to_be(const fs::path& folder) {
  std::vector<fs::path> missing;
  fs::path existing = folder;
  while (!existing.empty() && !posix::can_stat(existing)) {
    const fs::path up = existing.parent_path();
    if (up == existing) break;
    if (existing.has_filename()) missing.push_back(existing.filename());
    existing = up;
  }
  std::error_code ec;
  fs::path out = fs::canonical(existing.empty() ? fs::path(".") : existing, ec);
  if (ec) return std::unexpected(DistError::io(ec));
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (*it == ".") continue;
    if (*it == "..") {
      out = out.parent_path();
      continue;
    }
    out /= *it;
  }
  return out;
}

}  // namespace

std::expected<void, DistError> check_relocation_target(const fs::path& current, const fs::path& destination) {
  std::error_code ec;
  const fs::path cur = fs::canonical(current, ec);
  if (ec) return std::unexpected(DistError::io(ec));

  fs::path dest;
  if (posix::can_stat(destination)) {
    dest = fs::canonical(destination, ec);
    if (ec) return std::unexpected(DistError::io(ec));
  } else {
    const Split split = split_last(destination);
    if (!split.has_parent) {
      return std::unexpected(relocate("destination has no parent: " + destination.string()));
    }
    if (!split.name) {
      return std::unexpected(relocate("destination has no file name: " + destination.string()));
    }
    auto parent = canonical_to_be(split.parent);
    if (!parent) return std::unexpected(std::move(parent.error()));
    dest = *parent / *split.name;
  }

  if (dest == cur) {
    return std::unexpected(relocate("destination is the same as the current install location"));
  }
  if (starts_with_components(dest, cur)) {
    return std::unexpected(relocate(
        fmt::format("destination ({}) is inside the current install location ({})", dest.string(), cur.string())));
  }
  if (starts_with_components(cur, dest)) {
    return std::unexpected(relocate(
        fmt::format("current install location ({}) is inside the destination ({})", cur.string(), dest.string())));
  }
  if (!posix::can_stat(dest)) return {};
  fs::directory_iterator it(dest, ec);
  if (ec) return std::unexpected(DistError::io(ec));
  if (it != fs::directory_iterator()) {
    return std::unexpected(relocate(fmt::format("destination {} already exists and is not empty", dest.string())));
  }
  return {};
}

DistError map_walk_error(std::error_code walk_error) { return DistError::io(walk_error); }

std::expected<std::uint64_t, DistError> dir_size(const fs::path& folder) {
  if (!posix::can_stat(folder)) return 0;
  std::uint64_t total = 0;
  const auto ec = walk_tree(
      folder,
      [&](const WalkEntry& e) -> std::error_code {
        if (e.type == EntryType::Directory || e.type == EntryType::Link) return {};
        struct stat st;
        if (::lstat(e.path.c_str(), &st) != 0) return posix::last_error();
        total += static_cast<std::uint64_t>(st.st_size);
        return {};
      },
      [](const fs::path&, std::error_code) { return false; });
  if (ec) return std::unexpected(map_walk_error(ec));
  return total;
}

}  // namespace kdist_core::update
