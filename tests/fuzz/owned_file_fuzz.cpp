// links: orvane_app
// Feeds arbitrary bytes to the readers of files a user or another program
// may have edited: the installed-apps registry (state.json), a game folder's
// installed-state file (.kxsync), the file credential store, a listing cache
// entry, the package manager's config.json with the launcher's section (the
// Accelerator's preferences inside it), and SteamVR's openvrpaths.vrpath and
// appconfig.json. A record that reads must write back and read again the
// same; the file store and the SteamVR edit run on real files in a private
// folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "boundary/installed_apps.hpp"
#include "kdist-core/update/state.hpp"
#include "kpm-core/config.hpp"
#include "kpm-core/repo.hpp"
#include "kpm/prefs.hpp"
#include "platform/credential_store.hpp"
#include "records/records.hpp"
#include "steamvr/paths.hpp"
#include "steamvr/registration.hpp"

namespace {

namespace stdfs = std::filesystem;

const stdfs::path& root() {
  static const stdfs::path dir = [] {
    auto d = stdfs::temp_directory_path() / ("owned-file-fuzz-" + std::to_string(::getpid()));
    stdfs::create_directories(d / "openvr");
    stdfs::create_directories(d / "steamvr-config");
    ::setenv("XDG_CONFIG_HOME", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void write(const stdfs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void state_json(std::string_view text) {
  auto state = boundary::read_state_file(text);
  if (!state) return;
  auto written = boundary::state_file_text(*state);
  if (!written) return;  // an install folder that is not UTF-8 is refused on writing
  auto again = boundary::read_state_file(*written);
  if (!again || *again != *state) std::abort();
}

void kxsync(std::string_view text) {
  auto state = kdist_core::update::parse_install_state(text);
  if (!state) return;
  auto written = kdist_core::update::serialize_install_state(*state);
  if (!written) return;
  auto again = kdist_core::update::parse_install_state(*written);
  if (!again || *again != *state) std::abort();
}

void credential_file(std::string_view text) {
  const stdfs::path folder = root() / "credentials";
  stdfs::create_directories(folder);
  write(platform::credential_file_path(folder), text);
  auto store = platform::open_file_store(folder);
  auto secret = store->read({"com.orvane.launcher", "orvane-session"});
  if (!secret && secret.error().message().empty()) std::abort();
}

void listing_cache(std::string_view text) {
  auto entry = kpm_core::repo::CacheEntry::parse(text);
  if (!entry) return;
  auto again = kpm_core::repo::CacheEntry::parse(kpm_core::repo::cache_text(*entry));
  if (!again || again->url != entry->url || again->etag != entry->etag || again->body != entry->body) std::abort();
}

void kpm_config(std::string_view text) {
  auto config = kpm_core::config::Config::parse(text);
  if (!config) return;
  const auto prefs = orvane::kpm::load_prefs_section(*config);
  if (orvane::kpm::prefs_section_unreadable(*config)) return;
  orvane::kpm::serialize(prefs, *config);
  auto written = records::to_text(*config);
  if (!written) return;
  auto again = kpm_core::config::Config::parse(*written);
  if (!again || orvane::kpm::load_prefs_section(*again) != prefs) std::abort();
}

void steamvr_files(std::string_view text) {
  write(root() / "openvr" / std::string(orvane::steamvr::path_file_name), text);
  (void)orvane::steamvr::openvr_paths("runtime");
  (void)orvane::steamvr::openvr_paths("config");
  const stdfs::path config = root() / "steamvr-config";
  write(config / std::string(orvane::steamvr::appconfig_file_name), text);
  const stdfs::path manifest = root() / "manifest.vrmanifest";
  if (!orvane::steamvr::edit_manifest_paths(config, manifest, true)) return;
  // An edit that went through left a file that reads as an object naming the manifest.
  auto doc = orvane::steamvr::read_json(config / std::string(orvane::steamvr::appconfig_file_name));
  if (!doc || !doc->is_object()) std::abort();
  const records::Value* list = doc->find("manifest_paths");
  if (!list || !list->is_array() || list->as_array().empty()) std::abort();
  const records::Value& last = list->as_array().back();
  if (!last.is_string() || !orvane::steamvr::same_manifest_path(last.as_string(), manifest)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)root();
  state_json(text);
  kxsync(text);
  credential_file(text);
  listing_cache(text);
  kpm_config(text);
  steamvr_files(text);
  return 0;
}
