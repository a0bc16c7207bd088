/*
 * Puts the game into SteamVR's library or takes it out. Registering settles the Steam side first,
 * locates SteamVR, writes image and manifest, and then gets the manifest's path listed: by an
 * OpenVR request while the server runs, by editing appconfig.json otherwise. Removal takes the
 * path off the list by the same choice and then deletes the files. The mutex in the shared parts
 * is held from start to end, and failures along the way are logged while the caller still gets
 * success.
 */
#include "steamvr/registration.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/config.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "platform/atomic_write.hpp"
#include "platform/read_file.hpp"
#include "records/records.hpp"
#include "records/utf8.hpp"
#include "steamvr/launch_link.hpp"
#include "steamvr/openvr.hpp"
#include "steamvr/parts.hpp"
#include "steamvr/paths.hpp"
#include "steamvr/shortcut/artwork.hpp"
#include "steamvr/shortcut/coordination.hpp"

namespace orvane::steamvr {

namespace stdfs = std::filesystem;

namespace {

std::string display(const stdfs::path& p) { return records::utf8_lossy(p.string()); }

// "." and ".." parts and repeated or trailing "/" gone; bytes compared exactly.
std::string path_key(const stdfs::path& p) {
  // "/a/./b//c/" normalises to "/a/b/c/", and the loop below then drops the last slash. Its size
  // check keeps the root "/" from becoming empty.
  std::string key = p.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::optional<std::string> pretty(const records::Value& value) {
  auto text = records::to_text(value, records::Layout::Pretty);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Writes the bytes unless the file already holds them; whether it wrote.
std::expected<bool, std::string> write_if_different(const stdfs::path& path, std::string_view bytes) {
  // Any read failure, a missing file included, falls through to writing. The returned flag later
  // decides whether a running SteamVR is told about the manifest again.
  if (auto current = platform::read_file(path); current && *current == bytes) return false;
  platform::AtomicWriteOptions how;
  how.temp_prefix = ".orvane-tmp-";
  if (auto w = platform::atomic_write(path, bytes, how); !w) {
    return std::unexpected(fmt::format("{}: {}", display(w.error().path), w.error().cause.message()));
  }
  return true;
}

// Whether appconfig.json lists the manifest.
bool listed(const stdfs::path& config, const stdfs::path& manifest) {
  auto doc = read_json(config / appconfig_file_name);
  // An unreadable or odd file counts as "not listed": registering then still tries to add the
  // path, while removal leaves the list alone.
  if (!doc || !doc->is_object()) return false;
  const auto* list = doc->find("manifest_paths");
  if (list == nullptr || !list->is_array()) return false;
  for (const auto& e : list->as_array()) {
    if (e.is_string() && same_manifest_path(e.as_string(), manifest)) return true;
  }
  return false;
}

void unregister(const std::optional<SteamVrPaths>& paths, const stdfs::path& manifest) {
  // Without SteamVR or without a listed entry there is no list to change, and just the files go.
  if (paths && listed(paths->config, manifest)) {
    const bool running = steamvr_running(*paths);
    auto done = running ? openvr_remove_manifest(library_path(*paths), manifest)
                        : edit_manifest_paths(paths->config, manifest, false);
    if (done) {
      LOG_INFO(log_target, "steamvr: removed Tolmek from the library", {{"running", running}});
    } else {
      LOG_WARN(log_target, "steamvr: could not remove Tolmek from the library",
               {{"error", done.error()}, {"running", running}});
    }
  }
  // Runs whether or not the list could be changed.
  remove_files();
}

}  // namespace

stdfs::path registration_dir() { return orvane_launcher_core::paths::install_root() / "steamvr"; }
stdfs::path manifest_path() { return registration_dir() / manifest_file_name; }
stdfs::path image_path() { return registration_dir() / image_file_name; }

std::string manifest_text() {
  records::Object strings;
  strings.set("name", "TOLMEK");
  strings.set("description", "Social VR, started through the Orvane Launcher.");
  records::Object localised;
  localised.set("en_us", std::move(strings));
  records::Object app;
  app.set("app_key", std::string(app_key));
  app.set("launch_type", "url");
  // With launch type "url" the application is started by opening this link instead of a program,
  // which brings the start back to the launcher with VR chosen.
  app.set("url", fmt::format("{}://launch/{}?mode=vr", launch_link_scheme, config::builtin::game_id));
  app.set("image_path", display(image_path()));
  app.set("strings", std::move(localised));
  records::Object doc;
  doc.set("source", "builtin");
  doc.set("applications", records::Array{records::Value(std::move(app))});
  return pretty(records::Value(std::move(doc))).value_or(std::string());
}

bool same_manifest_path(std::string_view entry, const stdfs::path& manifest) {
  // Both sides go through the same normalisation, so an entry written with a doubled slash still
  // matches.
  return path_key(stdfs::path(std::string(entry))) == path_key(manifest);
}

std::expected<void, std::string> edit_manifest_paths(const stdfs::path& config, const stdfs::path& manifest, bool add) {
  const auto path = config / appconfig_file_name;
  records::Value doc = records::Object{};
  // Read here to tell a missing file from an unreadable one, since read_json answers none for
  // both. A missing file leaves `doc` as the empty object.
  if (auto bytes = platform::read_file(path)) {
    auto parsed = read_json(path);
    if (!parsed || !parsed->is_object()) {
      return std::unexpected(fmt::format("{} is not a JSON object this can edit; left alone", display(path)));
    }
    doc = std::move(*parsed);
  } else if (bytes.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(fmt::format("{}: {}", display(path), bytes.error().message()));
  }

  records::Array kept;
  // A "manifest_paths" that is absent or not an array is replaced by a new array. The document's
  // other keys stay as they were parsed.
  if (const auto* list = doc.find("manifest_paths"); list != nullptr && list->is_array()) {
    for (const auto& e : list->as_array()) {
      // Dropping every match also clears duplicates: adding /m to [/a, /m, /b, /m] gives [/a, /b,
      // /m].
      if (e.is_string() && same_manifest_path(e.as_string(), manifest)) continue;
      kept.push_back(e);
    }
  }
  if (add) kept.emplace_back(display(manifest));
  doc.as_object().set("manifest_paths", std::move(kept));

  auto text = records::to_text(doc, records::Layout::Pretty);
  if (!text) return std::unexpected(text.error().message());
  platform::AtomicWriteOptions how;
  // The temporary name is fixed, so two edits at once would write the same file;
  // register_with_steamvr prevents that with its mutex.
  how.temp_path = config / appconfig_temp_name;
  how.mode_policy = platform::AtomicWriteOptions::ModePolicy::keep_existing;
  if (auto w = platform::atomic_write(path, *text, how); !w) {
    return std::unexpected(fmt::format("{}: {}", display(w.error().path), w.error().cause.message()));
  }
  return {};
}

void remove_files() {
  for (const auto& p : {manifest_path(), image_path()}) {
    std::error_code ec;
    // For a missing file remove returns false with no error set, so a false result alone is not
    // worth a warning.
    if (!stdfs::remove(p, ec) && ec && ec != std::errc::no_such_file_or_directory) {
      LOG_WARN(log_target, "steamvr: could not delete", {{"error", ec.message()}, {"path", display(p)}});
    }
  }
}

std::expected<void, std::string> register_with_steamvr(SteamVrParts& parts, bool enabled) {
  // One registration at a time: two runs would share the temporary files.
  std::lock_guard one_at_a_time(parts.register_mutex);
  // Done before looking for SteamVR, so the Steam entries follow the setting on a machine without
  // SteamVR too.
  parts.steam->ensure(enabled);

  const auto manifest = manifest_path();
  const auto paths = steamvr_paths();
  if (!paths) {
    LOG_DEBUG(log_target, "steamvr: not installed; nothing to register");
    // There is no list to edit here, but files left by an earlier registration are still deleted.
    if (!enabled) remove_files();
    return {};
  }
  if (!enabled) {
    unregister(paths, manifest);
    return {};
  }

  const bool is_listed = listed(paths->config, manifest);
  // Asked once and reused, so the way of adding and the logged value agree.
  const bool running = steamvr_running(*paths);
  std::error_code ec;
  stdfs::create_directories(registration_dir(), ec);
  if (ec) {
    LOG_WARN(log_target, "steamvr: could not write the app manifest",
             {{"error", fmt::format("{}: {}", display(registration_dir()), ec.message())}});
    return {};
  }
  auto image = write_if_different(image_path(), shortcut::wide_image());
  // The manifest names the image, so it is written second and skipped when the image failed. The
  // false stands in for "not written" and is not reported, as the image's error comes first.
  auto written = image ? write_if_different(manifest, manifest_text()) : std::expected<bool, std::string>(false);
  if (!image || !written) {
    LOG_WARN(log_target, "steamvr: could not write the app manifest",
             {{"error", !image ? image.error() : written.error()}});
    return {};
  }
  const bool changed = *image || *written;
  // An unlisted manifest is added either way. A listed one with new content is added again just
  // while the server runs; with the server stopped, editing the list would change nothing, as the
  // path is already there.
  if (!is_listed || (changed && running)) {
    auto done = running ? openvr_add_manifest(library_path(*paths), manifest)
                        : edit_manifest_paths(paths->config, manifest, true);
    if (done) {
      LOG_INFO(log_target, "steamvr: added Tolmek to the library", {{"running", running}});
    } else {
      LOG_WARN(log_target, "steamvr: could not add Tolmek to the library",
               {{"error", done.error()}, {"running", running}});
    }
  } else {
    LOG_DEBUG(log_target, "steamvr: already in the library");
  }
  return {};
}

bool unregister_switch(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), unregister_flag) == args.end()) return false;
  // Before any shared state: this start only removes the registration.
  SteamVrParts parts;
  if (auto r = register_with_steamvr(parts, false); !r)
    std::fprintf(stderr, "could not remove the SteamVR registration: %s\n", r.error().c_str());
  return true;
}

}  // namespace orvane::steamvr
