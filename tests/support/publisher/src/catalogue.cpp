/*
 * Builds published versions of a game on a CDN store and links two of them with deltas. publish()
 * cuts a file tree into chunks through Depot, seals the depot manifest and keeps tree, depot,
 * entry and version manifest under the version string. patch() compares two kept trees and
 * rewrites the newer version's entry, so both must be published first or the lookup throws
 * std::out_of_range. The generated trees and bytes are deterministic, so tests get the same
 * content on every run.
 */
#include "test-support/catalogue.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/seal.hpp"

namespace test_support {

namespace kc = kdist_core;
namespace crypto = kdist_core::crypto;
namespace fs = std::filesystem;

namespace {

Bytes read_bytes(const fs::path& p) {
  const std::string text = read_file(p);
  return Bytes(text.begin(), text.end());
}

void write_bytes(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) throw std::runtime_error("could not write " + p.string());
}

// The standard tool's delta from `base` to `target`.
Bytes rdiff_delta(const fs::path& scratch, const Bytes& base, const Bytes& target) {
  fs::create_directories(scratch);
  write_bytes(scratch / "base", base);
  write_bytes(scratch / "target", target);
  for (const auto& argv :
       {std::vector<std::string>{"rdiff", "signature", (scratch / "base").string(), (scratch / "sig").string()},
        std::vector<std::string>{"rdiff", "delta", (scratch / "sig").string(), (scratch / "target").string(),
                                 (scratch / "delta").string()}}) {
    // patch() uses one scratch folder for every file, so the previous file's output may still be
    // here. The output is the last argument of both commands, and the signature must exist before
    // the delta step reads it.
    fs::remove(argv.back());
    auto run = run_command(argv);
    if (run.exit_code != 0) throw std::runtime_error("rdiff failed: " + run.err);
  }
  return read_bytes(scratch / "delta");
}

}  // namespace

// Only adds and overwrites: writing the 1.1.0 road tree over 1.0.0 leaves old/dropped.bin on disk.
void write_tree(const fs::path& root, const FileTree& tree) {
  for (const auto& [path, content] : tree) write_bytes(root / path, content);
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short cycles.
    c = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

Bytes compressible_bytes(std::size_t n, std::uint32_t seed) {
  static constexpr std::string_view words[] = {"forest ", "river ", "stone ", "lantern ", "ember ", "\n"};
  Bytes b;
  b.reserve(n);
  std::uint32_t x = seed;
  while (b.size() < n) {
    x = x * 1664525u + 1013904223u;
    for (char c : words[(x >> 24) % std::size(words)])
      if (b.size() < n) b.push_back(static_cast<std::uint8_t>(c));
  }
  return b;
}

RoadTrees road_trees(std::uint32_t chunk, std::string_view game_script, const FileTree& extra) {
  const auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  const Bytes noise = random_bytes(3 * chunk + 100, 1);
  Bytes noise_two = noise;
  // Changes one byte in every 3000 from offset 50 and keeps the size: with chunks of 4096 the file
  // has 12388 bytes and five of them change (50, 3050, 6050, 9050, 12050).
  for (std::size_t i = 50; i < noise_two.size(); i += 3000) noise_two[i] ^= 0x5a;
  RoadTrees trees;
  trees.one = extra;
  // merge() skips keys already present, so a path in `extra` wins over the built-in file of the
  // same name.
  trees.one.merge(FileTree{{"bin/game.sh", text(game_script)},
                           {"data/noise.bin", noise},
                           {"data/words.txt", compressible_bytes(3 * chunk + 7, 2)},
                           {"cfg/user.cfg", text("volume=3\n")},
                           {"old/dropped.bin", random_bytes(chunk + 1, 3)},
                           {"legacy/moved.bin", random_bytes(std::size_t{2} * chunk, 4)}});
  trees.two = trees.one;
  trees.two["data/noise.bin"] = noise_two;
  trees.two["cfg/user.cfg"] = text("volume=7\nfullscreen=1\n");
  trees.two.erase("old/dropped.bin");
  trees.two["assets/sub/moved.bin"] = trees.two.extract("legacy/moved.bin").mapped();
  return trees;
}

Catalogue::Catalogue(CdnStore& cdn, std::string game_id, std::string branch, std::uint32_t chunk_size,
                     std::string depot_id)
    : cdn_(cdn),
      game_id_(std::move(game_id)),
      branch_(std::move(branch)),
      depot_id_(std::move(depot_id)),
      chunk_size_(chunk_size) {}

const kc::VersionManifest& Catalogue::publish(const std::string& version, const FileTree& tree,
                                              const Options& options) {
  Published p{tree, make_depot(depot_id_, chunk_size_, 7), {}, {}, {}};
  for (const auto& [path, content] : tree) {
    auto& file = p.depot.add(cdn_, path, content);
    // The flags go in through the reference add() returned, which the next add() may invalidate,
    // and before publish() below seals the manifest; set later, they would be missing from the
    // stored copy.
    file.user_modifiable = options.user_modifiable.contains(path);
    if (options.executable.contains(path)) file.permissions = kc::manifest::Permissions{true, std::nullopt};
  }
  p.entry = p.depot.publish(cdn_);
  p.entry.platform = kc::Platform::Windows;
  p.manifest = version_manifest(game_id_, branch_, version, {p.entry}, cdn_.base_url());
  p.manifest.block_headers = options.block_headers;
  kc::LaunchProfile profile;
  profile.id = "default";
  profile.name = "Play";
  profile.platform = kc::Platform::Windows;
  profile.executable = options.profile_executable;
  profile.args = options.profile_args;
  p.manifest.config.launch = {profile};
  // Publishing a version again replaces its whole record, patch included. The returned reference
  // points into a map node, so it survives publishing other versions, and a later patch() shows
  // through it.
  auto [it, fresh] = versions_.insert_or_assign(version, std::move(p));
  (void)fresh;
  return it->second.manifest;
}

void Catalogue::patch(const std::string& from, const std::string& to, const fs::path& scratch) {
  const Published& old = versions_.at(from);
  Published& next = versions_.at(to);
  kc::manifest::PatchManifest pm;
  pm.from_version = from;
  pm.to_version = to;
  const crypto::Key patch_key = next.depot.patch_key();
  for (const auto& file : next.depot.manifest.files) {
    auto was = old.tree.find(file.path);
    const Bytes& target = next.tree.at(file.path);
    // No delta for a new path, equal content or a file users may change. Between the road trees,
    // with cfg/user.cfg marked user-modifiable, only data/noise.bin gets one; the moved file
    // counts as new.
    if (was == old.tree.end() || was->second == target || file.user_modifiable) continue;
    const Bytes delta = rdiff_delta(scratch, was->second, target);
    // Key and hash come from the delta before compression, while stored_size below counts the
    // compressed and sealed bytes.
    const Bytes stored =
        seal(crypto::content_key(patch_key, crypto::hash_blob(delta)), crypto::hash_blob(delta), zstd(delta));
    kc::manifest::PatchEntry e;
    e.path = file.path;
    e.from_hash = kc::Multihash(crypto::hash_blob(was->second));
    e.to_hash = file.root_hash;
    e.delta_hash = kc::Multihash(crypto::hash_blob(delta));
    e.delta_size = delta.size();
    e.stored_size = stored.size();
    cdn_.put_delta(depot_id_, crypto::hash_text(e.delta_hash.digest()), text_of(stored));
    pm.patches.push_back(std::move(e));
  }
  next.depot.publish_patch(cdn_, pm, next.entry);
  next.patch = pm;
  // The version manifest holds its own copy of the entry, so the patch URL and hash reach it only
  // here. JSON made from it before this call lacks them.
  next.manifest.depots = {next.entry};
}

// One path per chunk in file order, repeated where chunks are equal; empty for an unknown path or
// an empty file.
std::vector<std::string> Catalogue::chunk_paths(const std::string& version, const std::string& path) const {
  std::vector<std::string> out;
  for (const auto& f : versions_.at(version).depot.manifest.files)
    if (f.path == path)
      for (const auto& c : f.chunks) out.push_back(CdnStore::chunk_path(depot_id_, crypto::hash_text(c.digest())));
  return out;
}

std::vector<std::string> Catalogue::delta_paths(const std::string& to) const {
  std::vector<std::string> out;
  for (const auto& p : versions_.at(to).patch.patches)
    out.push_back(CdnStore::delta_path(depot_id_, crypto::hash_text(p.delta_hash.digest())));
  return out;
}

std::vector<std::string> Catalogue::patched(const std::string& to) const {
  std::vector<std::string> out;
  for (const auto& p : versions_.at(to).patch.patches) out.push_back(p.path);
  return out;
}

}  // namespace test_support
