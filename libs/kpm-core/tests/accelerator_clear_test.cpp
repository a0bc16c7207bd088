// The namespaces a clear covers, and the whole-cache clear's shell run with
// a stand-in systemctl: the unit and folders reach it only as arguments.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/accelerator/clear.hpp"
#include "platform/elevation.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace acc = kpm_core::accelerator;
using Names = std::vector<std::string>;

TEST(AcceleratorClear, NamespaceNamesPerScope) {
  // Order counts as well as content. For each prefix come its own names, then, for the scopes with
  // shaders, the two fixed names. Duplicates appear once, at their first place: the prefix
  // "default" builds "defaultshadercache", so the fixed name of the same spelling is not added
  // again, and the prefix "a" given twice yields a single "ametadata".
  const struct {
    acc::ClearScope scope;
    Names prefixes;
    Names names;
  } cases[] = {
      {acc::ClearScope::Shaders, {"p"}, {"pshadercache", "shadercache", "defaultshadercache"}},
      {acc::ClearScope::Shaders, {"default"}, {"defaultshadercache", "shadercache"}},
      {acc::ClearScope::Artifacts, {"a", "b"}, {"aartifacts", "bartifacts"}},
      {acc::ClearScope::Metadata, {"a", "a"}, {"ametadata"}},
      {acc::ClearScope::Everything,
       {"a", "b"},
       {"aartifacts", "ametadata", "ashadercache", "bartifacts", "bmetadata", "bshadercache", "shadercache",
        "defaultshadercache"}},
  };
  for (const auto& c : cases) EXPECT_EQ(acc::namespace_names(c.scope, c.prefixes), c.names);
  EXPECT_EQ(acc::delete_namespace_args("127.0.0.1:10080", "ametadata"),
            (Names{"cache", "delete-namespace", "127.0.0.1:10080", "ametadata"}));
}

// Each listed path but the first breaks one condition: nested too deep, a link, a plain file, not
// there at all, or a real folder outside the data folder.
TEST(AcceleratorClear, OnlyRealFoldersDirectlyInsideTheDataFolderStay) {
  test_support::TempDir dir;
  const stdfs::path data = dir / "data";
  stdfs::create_directories(data / "CacheDB");
  stdfs::create_directories(data / "nested" / "CacheDB2");
  stdfs::create_directories(dir / "elsewhere");
  // The link's target is a real folder, so a check that follows links would wrongly keep it.
  stdfs::create_directory_symlink(dir / "elsewhere", data / "CacheDB3");
  test_support::write_file(data / "CacheDB4", "a file");
  const std::vector<stdfs::path> listed{data / "CacheDB",  data / "nested" / "CacheDB2",
                                        data / "CacheDB3", data / "CacheDB4",
                                        data / "CacheDB5", dir / "elsewhere"};
  EXPECT_EQ(acc::still_cache_dirs(data, listed), std::vector<stdfs::path>{data / "CacheDB"});
  // A trailing separator on the data folder makes no difference, while "nested/.." is dropped
  // although it leads back to the data folder itself.
  EXPECT_EQ(acc::still_cache_dirs(data / "", {data / "CacheDB", data / "nested" / ".."}),
            std::vector<stdfs::path>{data / "CacheDB"});
}

TEST(AcceleratorClear, WholeCacheScriptStopsRemovesAndStarts) {
  test_support::TempDir dir;
  const stdfs::path bin = dir / "bin";
  const stdfs::path log = dir / "calls.log";
  test_support::write_file(bin / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n");
  stdfs::permissions(bin / "systemctl", stdfs::perms::owner_all);
  test_support::TempEnv env;
  env.set("PATH", bin.string() + ":/usr/bin:/bin");

  const stdfs::path data = dir / "data";
  // If the shell ever evaluated this name, or the unit name below, a file called "pwned" would
  // appear.
  const stdfs::path odd = data / "CacheDB $(touch pwned); 'x'";
  stdfs::create_directories(data / "CacheDB" / "inner");
  stdfs::create_directories(odd);
  test_support::write_file(data / "keep.cfg", "{}");
  const std::string unit = "unity accelerator; touch pwned";
  const auto args = acc::whole_cache_clear_args(unit, {data / "CacheDB", odd});
  // Asserted rather than expected, because the next line indexes into the list.
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[1], acc::clear_script);  // the script never carries a name or a folder

  std::vector<std::string> argv{std::string(acc::clear_shell)};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto outcome = platform::run_and_wait(argv);
  ASSERT_EQ(outcome.kind, platform::ElevatedOutcome::Kind::Exited) << outcome.message;
  EXPECT_EQ(outcome.exit_code, 0u);
  // The "--" ends option parsing, so a unit name that begins with a dash could not be taken for an
  // option.
  EXPECT_EQ(test_support::read_file(log), "stop -- " + unit + "\nstart -- " + unit + "\n");
  EXPECT_FALSE(stdfs::exists(data / "CacheDB"));
  EXPECT_FALSE(stdfs::exists(odd));
  EXPECT_TRUE(stdfs::exists(data / "keep.cfg"));
  // A relative path, so this looks in the test's own working folder, which the shell would
  // inherit; the next line looks in the data folder.
  EXPECT_FALSE(stdfs::exists("pwned"));
  EXPECT_FALSE(stdfs::exists(data / "pwned"));

  // A stop that fails ends the run with its code: nothing is removed, nothing started.
  stdfs::create_directories(data / "CacheDB");
  test_support::write_file(bin / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexit 5\n");
  // Without this the log would still hold the first run's stop and start lines.
  stdfs::remove(log);
  const auto failed = platform::run_and_wait(argv);
  EXPECT_EQ(failed.exit_code, 5u);
  EXPECT_EQ(test_support::read_file(log), "stop -- " + unit + "\n");
  EXPECT_TRUE(stdfs::exists(data / "CacheDB"));
}

}  // namespace
