// What an update refuses before it touches the install folder.

#include "update/manifest_checks.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {

namespace manifest = kdist_core::manifest;
namespace update = kdist_core::update;

// Only the number of chunks matters to these cases, so the chunks stay default-built. Size and
// count are set apart from each other so that a case can make them disagree.
manifest::FileEntry listed_file(std::string path, std::uint64_t size, std::size_t chunks) {
  manifest::FileEntry f;
  f.path = std::move(path);
  f.size = size;
  f.chunks.resize(chunks);
  return f;
}

// With the default chunk size of 4, a file of 9 bytes needs 3 chunks (4 + 4 + 1) and one of 5
// bytes needs 2.
update::DepotWork depot_of(std::string id, std::vector<manifest::FileEntry> files, std::uint32_t chunk_size = 4) {
  update::DepotWork d;
  d.depot_id = std::move(id);
  d.manifest.chunk_size = chunk_size;
  d.manifest.files = std::move(files);
  return d;
}

TEST(CheckManifests, RefusesTheFirstFaultInDepotAndFileOrder) {
  test_support::TempDir root;
  struct Case {
    const char* name;
    std::vector<update::DepotWork> depots;
    std::string error;  // empty: accepted
  };
  // In the wrapping case, UINT64_MAX + 3 wraps to 2 and 2 / 4 is 0, so a plain round-up would
  // accept the 0 chunks listed. Chunk size zero is refused even for an empty file without chunks.
  // The collision is found across both separators, yet the message quotes the path as the later
  // depot spells it.
  const std::vector<Case> cases = {
      {"chunks cover every size, an empty file has none, one depot may list a path twice",
       {depot_of("d1", {listed_file("a.bin", 4, 1), listed_file("b.bin", 9, 3), listed_file("e", 0, 0),
                        listed_file("a.bin", 4, 1)}),
        depot_of("d2", {listed_file("c/d.bin", 5, 2)})},
       ""},
      {"too few chunks",
       {depot_of("d1", {listed_file("a.bin", 5, 1)})},
       "manifest parse: a.bin: 1 chunks do not cover 5 bytes"},
      {"too many chunks",
       {depot_of("d1", {listed_file("a.bin", 4, 2)})},
       "manifest parse: a.bin: 2 chunks do not cover 4 bytes"},
      {"a size whose rounding up would wrap",
       {depot_of("d1", {listed_file("huge", UINT64_MAX, 0)})},
       "manifest parse: huge: 0 chunks do not cover 18446744073709551615 bytes"},
      {"chunk size zero",
       {depot_of("d1", {listed_file("z", 0, 0)}, 0)},
       "manifest parse: z: 0 chunks do not cover 0 bytes"},
      {"one path in two depots, spelt two ways",
       {depot_of("da", {listed_file("shared/x.dll", 1, 1)}), depot_of("db", {listed_file("shared\\x.dll", 1, 1)})},
       "file path collision: shared\\x.dll claimed by depots da and db"},
      {"a path out of the folder",
       {depot_of("d1", {listed_file("../escape.bin", 1, 1)})},
       "path traversal: ../escape.bin"},
      {"the earlier fault wins",
       {depot_of("d1", {listed_file("a.bin", 5, 1), listed_file("../escape.bin", 1, 1)})},
       "manifest parse: a.bin: 1 chunks do not cover 5 bytes"},
  };
  for (const auto& c : cases) {
    const auto checked = update::check_manifests(root.path(), c.depots);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().message();
    } else {
      // Has to stop the test on an accepted manifest, because the next line reads the error.
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message(), c.error) << c.name;
    }
  }
  // Looked at once after all the cases, the accepted one included: the root is passed to each
  // check, but none may create anything in it.
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

}  // namespace
