#include "kdist-core/update/safe_join.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kdist_core::update {
namespace {

namespace fs = std::filesystem;

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

DistError traversal(std::string_view rel) { return DistError::PathTraversal{std::string(rel)}; }

// `inner` has all of `outer`'s components in front.
bool starts_with_components(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of `outer`
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::expected<std::vector<std::string_view>, DistError> split_manifest_path(std::string_view rel) {
  if (rel.find('\0') != std::string_view::npos) return std::unexpected(traversal(rel));
  // A leading separator is a root, and two of them open a UNC share or a
  // device or verbatim prefix ("\\srv\s", "\\.\", "\\?\"): all refused.
  if (!rel.empty() && is_sep(rel.front())) return std::unexpected(traversal(rel));
  if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':') {
    return std::unexpected(traversal(rel));  // a drive, with or without a root after it
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = start;
    while (end < rel.size() && !is_sep(rel[end])) ++end;
    const std::string_view part = rel.substr(start, end - start);
    if (part == "..") return std::unexpected(traversal(rel));
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  // Only the install folder itself: never a file of the game.
  if (parts.empty()) return std::unexpected(traversal(rel));
  return parts;
}

std::string install_relative_key(std::string_view rel) {
  auto parts = split_manifest_path(rel);
  if (!parts) return {};
  std::string key;
  for (auto part : *parts) {
    if (!key.empty()) key += '/';
    key += part;
  }
  return key;
}

std::expected<fs::path, DistError> checked_join(const fs::path& root, std::string_view rel) {
  auto parts = split_manifest_path(rel);
  if (!parts) return std::unexpected(std::move(parts.error()));

  // Every intermediate folder must be a real folder, not a link elsewhere.
  fs::path joined = root;
  struct stat st;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    joined /= (*parts)[i];
    if (::lstat(joined.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return std::unexpected(traversal(rel));
    }
  }
  joined /= parts->back();

  // A link in the target's place is never followed: where it points does not count.
  if (::lstat(joined.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return joined;
  if (::stat(joined.c_str(), &st) != 0) return joined;  // not there yet

  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) canonical_root = root;
  const fs::path canonical_joined = fs::canonical(joined, ec);
  if (ec || !starts_with_components(canonical_joined, canonical_root)) {
    return std::unexpected(traversal(rel));
  }
  return joined;
}

std::expected<fs::path, DistError> safe_join(const fs::path& root, std::string_view rel) {
  auto joined = checked_join(root, rel);
  if (!joined) return joined;
  // A link in the target's place is removed; the file goes there itself.
  struct stat st;
  if (::lstat(joined->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlink(joined->c_str()) != 0) return std::unexpected(traversal(rel));
  }
  return joined;
}

}  // namespace kdist_core::update
