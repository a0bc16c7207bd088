#pragma once
// Where the tests find this build's programs and the tree's data files. They
// are worked out when the test runs, not compiled in, so the same tree built
// at another path compiles to the same objects and reuses the compiler cache.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The build folder (build/): the parent of the folder the running test
// program lies in, build/bin/, where every program of the build lands.
const std::filesystem::path& build_dir();

// A program of this build by name ("orvane-invoke"): its absolute path in build/bin/.
std::string program_path(std::string_view name);

// The source tree the build was configured from.
const std::filesystem::path& source_dir();

}  // namespace test_support
