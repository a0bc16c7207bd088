#pragma once
// A game's catalogue for end-to-end tests: versions published from file
// trees the test wrote, as the service's publisher would publish them. Each
// version is one depot (the same id and KEK in every version) cut into
// chunks on the CDN, its sealed depot manifest, and a version manifest with
// declared sizes and one windows launch profile. A patch between two
// versions carries an rdiff delta, stored compressed and sealed, for each
// file that changed in place.
//
//   test_support::Catalogue cat(cdn, "tolmek", "main");
//   cat.publish("1.0.0", tree_one, {.user_modifiable = {"cfg/user.cfg"}});
//   cat.publish("1.1.0", tree_two, {...});
//   cat.patch("1.0.0", "1.1.0", scratch);
//   road.offer(cat.version("1.1.0"));

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/manifest/version.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/publisher.hpp"

namespace test_support {

// Relative path ("/" between names) to content.
using FileTree = std::map<std::string, Bytes>;

// Writes a tree below `root`, and reads every regular file below it back.
void write_tree(const std::filesystem::path& root, const FileTree& tree);

class Catalogue {
 public:
  struct Options {
    std::set<std::string> user_modifiable;
    std::set<std::string> executable;
    // The one windows profile; its executable and arguments as published.
    std::string profile_executable = "bin\\game.sh";
    std::vector<std::string> profile_args;
    std::vector<kdist_core::BlockHeader> block_headers;
  };

  Catalogue(CdnStore& cdn, std::string game_id, std::string branch, std::uint32_t chunk_size = 4096,
            std::string depot_id = "win");

  // Publishes the version's chunks and depot manifest; gives its manifest.
  const kdist_core::VersionManifest& publish(const std::string& version, const FileTree& tree, const Options& options);
  // A patch manifest from `from` to `to`: an rdiff delta (made by the rdiff
  // tool in `scratch`) for every path in both whose content differs and that
  // users may not change. Attached to the version manifest of `to`.
  void patch(const std::string& from, const std::string& to, const std::filesystem::path& scratch);

  const kdist_core::VersionManifest& version(const std::string& version) const {
    return versions_.at(version).manifest;
  }
  const Depot& depot(const std::string& version) const { return versions_.at(version).depot; }
  const kdist_core::manifest::PatchManifest& patch_manifest(const std::string& to) const {
    return versions_.at(to).patch;
  }
  const std::string& depot_id() const { return depot_id_; }
  // CDN paths of every chunk of a file of a version, and of every delta of a patch to `to`.
  std::vector<std::string> chunk_paths(const std::string& version, const std::string& path) const;
  std::vector<std::string> delta_paths(const std::string& to) const;
  // Patched paths of the patch to `to`.
  std::vector<std::string> patched(const std::string& to) const;

 private:
  struct Published {
    FileTree tree;
    Depot depot;
    kdist_core::DepotEntry entry;
    kdist_core::VersionManifest manifest;
    kdist_core::manifest::PatchManifest patch;
  };

  CdnStore& cdn_;
  std::string game_id_, branch_, depot_id_;
  std::uint32_t chunk_size_;
  std::map<std::string, Published> versions_;
};

// Bytes that do not compress, and bytes that do.
Bytes random_bytes(std::size_t n, std::uint32_t seed);
Bytes compressible_bytes(std::size_t n, std::uint32_t seed);

// The player's road's two versions of a game: its script, then from 1.0.0
// to 1.1.0 a file patched in place, one left alone, a config changed, one
// dropped and one moved. `extra` is in both versions, unchanged.
struct RoadTrees {
  FileTree one, two;
};
RoadTrees road_trees(std::uint32_t chunk_size, std::string_view game_script, const FileTree& extra = {});

}  // namespace test_support
