/*
 * Finds the folder kpm keeps its data in, loads and saves the JSON settings there, and works out
 * which headers go with a repository URL. home_dir picks the folder; load and save take it as an
 * argument and reach the file through config_path. The approve functions change only the Config in
 * memory, so an approval lasts only if the caller then calls save. URLs are compared without their
 * trailing slashes.
 */
#include "kpm-core/config.hpp"

#include <cstdlib>
#include <system_error>

#include "kpm-core/fs.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/repo.hpp"
#include "platform/read_file.hpp"

namespace kpm_core::config {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

// Set and not empty.
std::optional<std::string_view> env_text(const char* name) {
  // getenv returns a pointer into the environment, so the view holds only until the variable is
  // changed. The callers here copy it into a path at once.
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

// The user data folder the launcher uses: ${XDG_STATE_HOME:-~/.local/state}/Orvane.
// XDG ignores relative values.
std::optional<stdfs::path> user_data_dir() {
  if (auto state = env_text("XDG_STATE_HOME"); state && state->front() == '/') return stdfs::path(*state) / "Orvane";
  if (auto home = env_text("HOME"); home && home->front() == '/')
    return stdfs::path(*home) / ".local" / "state" / "Orvane";
  return std::nullopt;
}

}  // namespace

std::expected<stdfs::path, Error> home_dir() {
  // KPM_HOME comes first and is taken as given, even when relative, unlike the XDG and HOME
  // values.
  if (auto home = env_text("KPM_HOME")) return stdfs::path(std::string(*home));
  if (auto data = user_data_dir()) return *data / "kpm";
  return std::unexpected(Error::message("cannot find the home directory; set KPM_HOME"));
}

stdfs::path config_path(const stdfs::path& home) { return home / "config.json"; }
stdfs::path templates_dir(const stdfs::path& home) { return home / "templates"; }
stdfs::path listings_cache_dir(const stdfs::path& home) { return home / "cache" / "listings"; }

// Only trailing slashes are ignored: `a/b//` equals `a/b`, while a difference in letter case still
// counts.
bool same_url(std::string_view a, std::string_view b) {
  return without_trailing_slashes(a) == without_trailing_slashes(b);
}

std::expected<Config, records::Error> Config::parse(std::string_view text) { return records::from_text<Config>(text); }

std::expected<Config, Error> Config::load(const stdfs::path& home) {
  const stdfs::path path = config_path(home);
  auto bytes = platform::read_file(path);
  if (!bytes) {
    // A missing file yields the defaults. Other read errors are returned, so an unreadable file is
    // not mistaken for an empty configuration.
    if (bytes.error() == std::errc::no_such_file_or_directory) return Config{};
    return std::unexpected(Error::io(errors::IoError::from_errno(bytes.error().value()), path));
  }
  std::string_view text = *bytes;
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto config = parse(text);
  if (!config) return std::unexpected(json::parse_error(errors::display_path(path), std::move(config.error())));
  return std::move(*config);
}

std::expected<void, Error> Config::save(const stdfs::path& home) const {
  std::error_code ec;
  stdfs::create_directories(home, ec);
  if (ec) return std::unexpected(Error::io(ec, home));
  // Header values are secrets: a new file is readable by its owner only.
  return fs::write_atomic(config_path(home), json::to_pretty_json(*this), fs::NewFileMode::owner_only);
}

// The pointer refers into `repositories`, so it must not be kept across a change to that list.
// Null means no entry matches.
const RepoConfig* Config::find_repository(std::string_view url) const {
  for (const auto& repo : repositories)
    if (same_url(repo.url, url)) return &repo;
  return nullptr;
}

void Approvals::approve_publisher(Config& config, std::string_view publisher_id) {
  auto& list = config.approvals.publishers;
  for (const auto& id : list)
    if (id == publisher_id) return;
  list.emplace_back(publisher_id);
}

void Approvals::approve_repository(Config& config, std::string_view url) {
  auto& list = config.approvals.repositories;
  for (const auto& known : list)
    if (same_url(known, url)) return;
  list.emplace_back(url);
}

// An empty stored value means the real one must come from `lookup`. With stored `A: 1` and an
// empty `B`, a lookup that finds nothing and an environment value `A: 2`, the result has `A: 2` in
// headers and `B` in missing.
RepoHeaders Config::repo_headers(std::string_view url, std::span<const RepoConfig> configured,
                                 const repo::EnvRepoHeaders& env, const HeaderLookup& lookup) {
  // Name to value in first-seen order; a later value replaces an earlier one.
  records::OrderedMap<std::optional<std::string>> values;
  for (const auto& repo : configured) {
    if (!same_url(repo.url, url)) continue;
    for (const auto& [name, stored] : repo.headers) {
      if (!stored.empty()) {
        values.insert_or_assign(name, stored);
      } else {
        values.insert_or_assign(name, lookup ? lookup(url, name) : std::nullopt);
      }
    }
    // Only the first configured entry for this URL counts; headers of a later duplicate are not
    // merged in.
    break;
  }
  // Applied last so that the environment overrides stored values and fills in names the lookup
  // could not.
  if (const auto* pairs = env.by_url.find(without_trailing_slashes(url))) {
    for (const auto& [name, value] : *pairs) values.insert_or_assign(name, value);
  }
  RepoHeaders out;
  for (auto& [name, value] : values) {
    if (value) {
      out.headers.emplace_back(name, std::move(*value));
    } else {
      out.missing.push_back(name);
    }
  }
  return out;
}

}  // namespace kpm_core::config
