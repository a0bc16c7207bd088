/*
 * Keeps an install folder's record of what is installed, and a separate mark that an update is in
 * progress. The record passes through the codecs below as JSON text and is written through
 * write_file_atomic; reading it back yields either a whole state or nothing. The mark has to be
 * set before the first file changes and cleared after the last, because whole_installed_version
 * and adopt_unchanged_version do not rely on the record while it exists. adopt_unchanged_version
 * and estimate_download compare manifests with the recorded hashes alone and do not look at the
 * installed files.
 */
#include "kdist-core/update/state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "kdist-core/manifest/json.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "platform/durable_tree.hpp"
#include "platform/read_file.hpp"
#include "platform/unique_fd.hpp"
#include "update/atomic_file.hpp"
#include "update/own_file.hpp"

namespace records {

// `files` is optional and left out when empty, so a depot can be on record without any file
// hashes. adopt_unchanged_version and estimate_download both check for a record that has none at
// all.
template <>
struct Codec<kdist_core::update::InstalledDepot> : Record<kdist_core::update::InstalledDepot> {
  using T = kdist_core::update::InstalledDepot;
  static constexpr std::string_view name = "InstalledDepot";
  static constexpr auto fields =
      std::tuple(field<&T::depot_id>("depot_id"), field<&T::install_size_bytes>("install_size_bytes"),
                 field<&T::files>("files").optional().omit_if_empty());
};

// Only `config` is marked optional here; the other fields are part of any record.
template <>
struct Codec<kdist_core::update::InstallState> : Record<kdist_core::update::InstallState> {
  using T = kdist_core::update::InstallState;
  static constexpr std::string_view name = "InstallState";
  static constexpr auto fields = std::tuple(
      field<&T::state_version>("state_version"), field<&T::version>("version"), field<&T::game_id>("game_id"),
      field<&T::branch>("branch"), field<&T::platform>("platform"), field<&T::installed_depots>("installed_depots"),
      field<&T::last_updated>("last_updated"), field<&T::config>("config").optional().omit_if_empty());
};

}  // namespace records

namespace kdist_core::update {

namespace {

std::filesystem::path state_path(const std::filesystem::path& dir) { return dir / kStateFileName; }

// An empty platform list means the file belongs to all platforms.
bool applies(const manifest::FileEntry& file, Platform platform) {
  if (file.platforms.empty()) return true;
  for (Platform p : file.platforms)
    if (p == platform) return true;
  return false;
}

// Both the algorithm and the compression must be known; otherwise estimate_download counts the
// file's chunks instead of the patch.
bool known_patch(const manifest::PatchEntry& e) {
  return e.algorithm.kind != manifest::PatchAlgorithm::Kind::Unknown &&
         e.compression.kind != manifest::Compression::Kind::Unknown;
}

// Compares with the room left instead of adding first, so the check itself cannot wrap. With total
// 5 below the maximum and n = 10, 10 > 5 holds and total becomes the maximum.
void add_saturating(std::uint64_t& total, std::uint64_t n) {
  total = n > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max() : total + n;
}

}  // namespace

std::expected<std::string, DistError> serialize_install_state(const InstallState& state) {
  auto text = records::to_text(state, records::Layout::Pretty);
  if (!text) return std::unexpected(DistError::ManifestParse{text.error().message()});
  return std::move(*text);
}

std::expected<InstallState, records::Error> parse_install_state(std::string_view text) {
  return manifest::read_json_document<InstallState>(text);
}

// Asks only whether something is at the path. A folder or a damaged file gives true as well, so
// read_install_state may still come back empty.
bool has_install_state(const std::filesystem::path& install_dir) {
  struct stat st{};
  return ::stat(state_path(install_dir).c_str(), &st) == 0;
}

bool has_install_state(const Updater& updater) { return has_install_state(updater.install_dir()); }

// A missing, unreadable or malformed file gives nullopt in the same way; callers cannot tell these
// cases apart.
std::optional<InstallState> read_install_state(const Updater& updater) {
  auto text = platform::read_file(state_path(updater.install_dir()));
  if (!text) return std::nullopt;
  auto state = parse_install_state(*text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

std::expected<void, DistError> write_install_state(const Updater& updater, const InstallState& state) {
  // The text is complete before the disk is touched, so a state that fails to serialize leaves the
  // existing file as it was.
  auto text = serialize_install_state(state);
  if (!text) return std::unexpected(std::move(text.error()));
  return write_file_atomic(updater.install_dir(), kStateFileName, kStateTempName, *text);
}

// A file cannot be renamed over a folder, so a folder at the state path is renamed out of the way,
// with its contents kept. The new name ends in the Unix time in seconds, as in
// ".unreadable-1700000000".
std::expected<void, DistError> move_aside_folder_at_state(const std::filesystem::path& install_dir) {
  const auto path = state_path(install_dir);
  struct stat st{};
  // lstat does not follow links, so a link to a folder is left alone. A path that is absent or
  // cannot be examined counts as nothing to move.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto aside = path;
  aside += fmt::format(".unreadable-{}", now.count());
  if (::rename(path.c_str(), aside.c_str()) != 0) return std::unexpected(DistError::from_errno(errno));
  return {};
}

std::expected<void, DistError> mark_update_under_way(const std::filesystem::path& install_dir) {
  const auto path = install_dir / kUpdateMarkName;
  auto opened = open_own_file(path, OwnFileContent::keep);
  if (!opened) return std::unexpected(DistError::io(opened.error()));
  // The mark must reach the disk before the first file changes. It is one
  // empty file made in place (an own file already there is kept), neither a
  // replaced file for atomic_write nor a tree, so it is flushed here.
  if (::fsync(opened->get()) != 0) return std::unexpected(DistError::from_errno(errno));
  // A folder that cannot be flushed does not hold the update back.
  (void)platform::sync_folder(install_dir);
  return {};
}

std::expected<void, DistError> clear_update_mark(const std::filesystem::path& install_dir) {
  const auto path = install_dir / kUpdateMarkName;
  if (::unlink(path.c_str()) != 0) {
    // A mark that is not there is already cleared, so calling this twice succeeds.
    if (errno == ENOENT) return {};
    return std::unexpected(DistError::from_errno(errno));
  }
  // Gone for good only once the folder is flushed: the run is not done before.
  if (auto ec = platform::sync_folder(install_dir)) return std::unexpected(DistError::io(ec));
  return {};
}

bool update_under_way(const std::filesystem::path& install_dir) {
  struct stat st{};
  return ::stat((install_dir / kUpdateMarkName).c_str(), &st) == 0;
}

std::optional<std::string> installed_version(const Updater& updater) {
  auto state = read_install_state(updater);
  if (!state) return std::nullopt;
  return std::move(state->version);
}

// While the mark exists the files may be a mix of two versions, so no version is given even if the
// record names one.
std::optional<std::string> whole_installed_version(const Updater& updater) {
  if (update_under_way(updater.install_dir())) return std::nullopt;
  return installed_version(updater);
}

std::expected<bool, DistError> refresh_launch_config(const Updater& updater, const GameConfig& config) {
  auto state = read_install_state(updater);
  if (!state) return false;
  // Only `launch` decides whether the record is rewritten, but the whole config is stored when it
  // is. False thus means that nothing was written.
  if (state->config.launch == config.launch) return false;
  state->config = config;
  auto written = write_install_state(updater, *state);
  if (!written) return std::unexpected(std::move(written.error()));
  return true;
}

// Gives the record a new version and branch without any download, when the manifests ask for
// exactly the recorded files. A result of false leaves the record untouched.
std::expected<bool, DistError> adopt_unchanged_version(const Updater& updater, std::string_view version,
                                                       std::string_view branch, const std::vector<DepotWork>& depots) {
  // The files of an unfinished update need not be the recorded ones.
  if (update_under_way(updater.install_dir())) return false;
  auto state = read_install_state(updater);
  if (!state) return false;
  // Equal counts, together with the lookup by id below, rule out a recorded depot that the new
  // list lacks, provided ids are unique. An empty list would pass the loop without comparing
  // anything, so it is turned away here.
  if (depots.size() != state->installed_depots.size() || depots.empty()) return false;
  // A record without a single file hash proves nothing about the install, and would match depots
  // that have no file for this platform.
  bool any_files = false;
  for (const auto& d : state->installed_depots) any_files = any_files || !d.files.empty();
  if (!any_files) return false;

  for (const auto& depot : depots) {
    const InstalledDepot* recorded = nullptr;
    for (const auto& d : state->installed_depots) {
      if (d.depot_id == depot.depot_id) {
        recorded = &d;
        break;
      }
    }
    if (!recorded) return false;
    // Counts the manifest files for this platform, each found on record with the same hash. If 3
    // match but 4 are recorded, the new version drops a file, so the install is not unchanged.
    std::size_t kept = 0;
    for (const auto& file : depot.manifest.files) {
      if (!applies(file, updater.platform())) continue;
      ++kept;
      const auto it = recorded->files.find(file.path);
      if (it == recorded->files.end() || it->second != file.root_hash) return false;
    }
    if (kept != recorded->files.size()) return false;
  }

  state->version = std::string(version);
  state->branch = std::string(branch);
  auto written = write_install_state(updater, *state);
  if (!written) return std::unexpected(std::move(written.error()));
  return true;
}

std::optional<DownloadEstimate> estimate_download(const Updater& updater, const std::vector<DepotWork>& depots) {
  auto state = read_install_state(updater);
  if (!state) return std::nullopt;

  // Path to hash over every recorded depot; a later depot wins a shared path.
  std::unordered_map<std::string_view, const Multihash*> installed;
  // Hashes without their paths, to recognise content that is installed under another name.
  std::set<Multihash> installed_hashes;
  for (const auto& d : state->installed_depots) {
    for (const auto& [path, hash] : d.files) {
      // The views and pointers refer into `state`, which must stay alive and unchanged until the
      // estimate is done.
      installed.insert_or_assign(std::string_view(path), &hash);
      installed_hashes.insert(hash);
    }
  }
  if (installed.empty()) return std::nullopt;

  DownloadEstimate estimate;
  for (const auto& depot : depots) {
    std::unordered_map<std::string_view, const manifest::PatchEntry*> patches;
    if (depot.patch_manifest) {
      for (const auto& p : depot.patch_manifest->patches)
        if (known_patch(p)) patches.insert_or_assign(std::string_view(p.path), &p);
    }
    std::set<Multihash> seen_chunks;
    const std::uint64_t chunk_size = depot.manifest.chunk_size;
    for (const auto& file : depot.manifest.files) {
      if (!applies(file, updater.platform())) continue;
      // Content already installed under any path costs no download, as with a file that was only
      // renamed.
      if (installed_hashes.contains(file.root_hash)) continue;
      // A patch counts only if it has a stored size and starts from the very content recorded at
      // this path. In any other case control falls through to the chunks.
      if (const auto p = patches.find(file.path); p != patches.end() && p->second->stored_size != 0) {
        const auto from = installed.find(file.path);
        if (from != installed.end() && *from->second == p->second->from_hash) {
          add_saturating(estimate.patch_bytes, p->second->stored_size);
          continue;
        }
      }
      for (std::size_t k = 0; k < file.chunks.size(); ++k) {
        // A chunk that repeats within the depot is counted once. The set is made anew for each
        // depot, so a chunk that two depots share is counted for both.
        if (!seen_chunks.insert(file.chunks[k]).second) continue;
        // The product is taken in 128 bits so that a large index or chunk size cannot wrap. For a
        // file of 2500 bytes in chunks of 1000, the three chunks count 1000, 1000 and 500; a chunk
        // starting past the end counts 0.
        const unsigned __int128 start = static_cast<unsigned __int128>(k) * chunk_size;
        const std::uint64_t rest = start >= file.size ? 0 : file.size - static_cast<std::uint64_t>(start);
        add_saturating(estimate.chunk_bytes, std::min(chunk_size, rest));
      }
    }
  }
  return estimate;
}

}  // namespace kdist_core::update
