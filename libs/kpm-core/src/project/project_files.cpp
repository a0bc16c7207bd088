// Files kpm touches inside a Unity project on a package's behalf: installed
// package manifests, and legacy paths a package replaces.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "kpm-core/fs.hpp"
#include "kpm-core/project.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core::project {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

constexpr std::string_view not_under_text = "not a path under Assets/ or Packages/";
constexpr std::string_view protected_text = "refusing to remove a manifest or an installed package";
constexpr std::string_view link_text = "the path goes through a link; not following it";

// Names directly under Packages/ that belong to kpm or Unity, ASCII lower case.
constexpr std::array<std::string_view, 5> protected_names = {".kpm", "manifest.json", "kpm-manifest.json",
                                                             "mpm-manifest.json", "packages-lock.json"};

// The whole content of a regular file (links followed); nothing for anything
// else, so that a FIFO or device never blocks the caller.
std::optional<std::string> read_regular_file(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st{};
  // The type is checked on the open descriptor, so the file tested is the very file read, even if
  // the path is replaced in between.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    std::array<char, 16uz * 1024> buffer{};
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // A read error leaves out empty, so a partly read file is not returned as if it were whole.
      if (n < 0) break;
      if (n == 0) {
        out = std::move(bytes);
        break;
      }
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

// Splits at both kinds of slash and drops empty parts, so "Assets//Foo\Bar/" gives Assets, Foo,
// Bar.
std::vector<std::string> split_legacy(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Refuses parts that could reach something other than what they spell: dot parts that stay or
// climb, a colon, a NUL that would cut the C string given to lstat, and a trailing space or dot,
// which Windows drops from names.
bool safe_component(std::string_view c) {
  if (c == "." || c == "..") return false;
  if (c.find(':') != std::string_view::npos || c.find('\0') != std::string_view::npos) return false;
  if (c.ends_with(' ') || c.ends_with('.')) return false;
  // A short 8.3 name such as PROGRA~1 can stand for any long name.
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    // Only a digit after the tilde is refused: "Foo~" passes, "Foo~2" does not.
    if (c[i] == '~' && is_ascii_digit(c[i + 1])) return false;
  }
  return true;
}

std::expected<void, Error> remove_as_file(const stdfs::path& path) {
  fs::clear_readonly(path);
  return fs::remove_file_or_link(path);
}

}  // namespace

// The name becomes a folder under Packages, so it must pass is_safe_name before it is joined to
// the path. An unsafe name, an unreadable file and a manifest that does not parse all give
// nothing, and callers cannot tell them apart.
std::optional<manifest::PackageManifest> read_installed_manifest(const stdfs::path& root, std::string_view name) {
  if (!manifest::is_safe_name(name)) return std::nullopt;
  auto text = read_regular_file(root / "Packages" / std::string(name) / "package.json");
  if (!text) return std::nullopt;
  auto parsed = manifest::parse_package_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Returns the first path, in the order given, whose .meta file has a line equal to line after
// trimming. The .meta ending is cut off, so the result names the asset, which is not checked to
// exist.
std::optional<stdfs::path> meta_file_entries(const std::vector<stdfs::path>& paths, std::string_view line) {
  for (const auto& path : paths) {
    const std::string& native = path.native();
    if (!text::valid_utf8(native) || !native.ends_with(".meta")) continue;
    auto content = read_regular_file(path);
    if (!content || !text::valid_utf8(*content)) continue;
    std::string_view rest = *content;
    for (;;) {
      const std::size_t newline = rest.find('\n');
      // With no newline left, substr takes the whole rest, so a last line without a line break is
      // still compared. The 5 is the length of ".meta": "Foo.cs.meta" gives "Foo.cs".
      if (text::trim(rest.substr(0, newline)) == line) return stdfs::path(native.substr(0, native.size() - 5));
      if (newline == std::string_view::npos) break;
      rest.remove_prefix(newline + 1);
    }
  }
  return std::nullopt;
}

std::optional<stdfs::path> find_by_meta_guid(const stdfs::path& folder, std::string_view guid) {
  std::vector<stdfs::path> paths;
  for (auto& entry : fs::walk_dir(folder)) paths.push_back(std::move(entry.path));
  return meta_file_entries(paths, fmt::format("guid: {}", guid));
}

// Removes a path together with its .meta file and returns what was removed, or nothing when
// neither the path nor the guid leads anywhere. All checks on the path text come first, because
// the target is deleted with everything in it. The returned path can differ from the requested one
// when it was found by guid.
std::expected<std::optional<stdfs::path>, Error> remove_legacy_path(const stdfs::path& root, std::string_view path,
                                                                    const std::optional<std::string>& guid,
                                                                    const InstalledTest& installed) {
  const std::vector<std::string> components = split_legacy(path);
  // Two parts are the minimum, so Assets or Packages itself cannot be named as the target.
  if (components.size() < 2 || (components[0] != "Assets" && components[0] != "Packages")) {
    return std::unexpected(Error::rejected(std::string(not_under_text)));
  }
  for (const auto& c : components) {
    if (!safe_component(c)) return std::unexpected(Error::rejected(std::string(not_under_text)));
  }
  if (components[0] == "Packages") {
    // Lower case makes "Packages/Manifest.json" match manifest.json. Only the second part is
    // compared, so anything deeper, such as "Packages/.kpm/x", is refused as well.
    const std::string second = base::to_lower(components[1]);
    const bool is_protected =
        std::find(protected_names.begin(), protected_names.end(), second) != protected_names.end();
    if (is_protected || (installed && installed(components))) {
      return std::unexpected(Error::rejected(std::string(protected_text)));
    }
  }

  stdfs::path target = root;
  bool walking = true;
  for (const auto& c : components) {
    target /= c;
    // After the first failed lstat the remaining parts are only appended, so target still ends as
    // the full path.
    if (!walking) continue;
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0) {
      walking = false;
      continue;
    }
    // lstat reports the link itself where stat would follow it, so a link at any existing level,
    // the last included, ends the removal.
    if (S_ISLNK(st.st_mode)) return std::unexpected(Error::rejected(std::string(link_text)));
  }

  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) {
    if (!guid) return std::nullopt;
    // The search covers Assets even when the requested path was under Packages.
    auto found = find_by_meta_guid(root / "Assets", *guid);
    if (!found) return std::nullopt;
    target = std::move(*found);
  }

  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder goes to remove_as_file and not to
  // the recursive delete.
  if (stdfs::symlink_status(target, ec).type() == stdfs::file_type::directory) {
    if (auto removed = fs::remove_dir_all_forced(target); !removed) return std::unexpected(std::move(removed.error()));
  } else if (auto removed = remove_as_file(target); !removed) {
    return std::unexpected(std::move(removed.error()));
  }
  stdfs::path meta = target;
  // Appending to the path gives "Foo.meta" beside Foo; joining with a slash would look inside it.
  meta += ".meta";
  if (auto removed = remove_as_file(meta); !removed) return std::unexpected(std::move(removed.error()));
  return target;
}

// Compares the resolution with the versions found on disk, not with the lock, so a package whose
// manifest cannot be read is listed for installing again. The lock is used only for to_remove:
// names it has and the resolution lacks.
InstalledComparison compare_installed(const stdfs::path& root, const ProjectManifest& manifest,
                                      const ResolvedVersions& resolution) {
  InstalledComparison out;
  for (const auto& [name, version] : resolution) {
    const auto installed = read_installed_manifest(root, name);
    if (installed && installed->version == version) {
      out.unchanged.emplace_back(name, version);
    } else {
      out.to_install.emplace_back(name, version);
    }
  }
  for (const auto& [name, locked] : manifest.locked) {
    if (resolution.find(name) == nullptr) out.to_remove.push_back(name);
  }
  return out;
}

InstalledComparison compare_installed(const ResolvedVersions& resolution, const stdfs::path& root,
                                      const ProjectManifest& manifest) {
  return compare_installed(root, manifest, resolution);
}

}  // namespace kpm_core::project
