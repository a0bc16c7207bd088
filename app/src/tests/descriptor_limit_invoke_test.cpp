// Installs and updates under a low limit on open descriptors, through the
// command harness started with that limit: every file is replaced or
// written whole, and the back end ends cleanly.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/update_fixture.hpp"

namespace descriptor_limit_test {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::random_bytes;
using update_fixture::install_args;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr std::size_t kib = 1024;

struct DescriptorLimit : update_fixture::UpdateFixture {
  struct File {
    std::string path;
    Bytes content;
  };

  // `count` files of `size` bytes in 4 KiB chunks; each version changes all.
  test_support::Depot depot(std::uint32_t version, std::size_t count, std::size_t size, std::vector<File>& files) {
    test_support::Depot d = test_support::make_depot("d1", 4 * kib, 1);
    files.clear();
    for (std::size_t i = 0; i < count; ++i) {
      File f{fmt::format("d{:02}/f{:05}.bin", i / 100, i),
             random_bytes(size, version * 100'000 + static_cast<std::uint32_t>(i))};
      d.add(cdn, f.path, f.content);
      files.push_back(std::move(f));
    }
    return d;
  }
  // The harness with at most `limit` descriptors open at once.
  static test_support::Conversation limited_invoke(unsigned limit) {
    return test_support::Conversation(
        {"prlimit", fmt::format("--nofile={0}:{0}", limit), "--", test_support::program_path("orvane-invoke")});
  }

  static void expect_installed(const std::vector<File>& files) {
    std::size_t wrong = 0;
    for (const auto& f : files) {
      if (read_all(game_dir("g") / f.path) != f.content && ++wrong <= 3) ADD_FAILURE() << f.path << " differs";
    }
    EXPECT_EQ(wrong, 0u);
  }
  // The harness ended on its own with nothing reported by a sanitizer.
  static void expect_clean_end(test_support::Conversation& invoke) {
    const auto end = invoke.finish();
    EXPECT_EQ(end.exit_code, 0) << end.err.substr(end.err.size() > 4000 ? end.err.size() - 4000 : 0);
    for (const std::string_view report : {"runtime error:", "AddressSanitizer", "LeakSanitizer"}) {
      const auto at = end.err.find(report);
      EXPECT_EQ(at, std::string::npos) << end.err.substr(at == std::string::npos ? 0 : at, 2000);
    }
  }
};

// 48 files, each of four chunks, replaced by an update with 64 descriptors:
// the held old copies, part files, connections and closers all fit.
TEST_F(DescriptorLimit, AnUpdateReplacingFortyEightFilesFitsSixtyFourDescriptors) {
  sign_in();
  std::vector<File> v1_files, v2_files;
  test_support::Depot v1 = depot(1, 48, 16 * kib, v1_files), v2 = depot(2, 48, 16 * kib, v2_files);
  auto invoke = limited_invoke(64);
  offer("1.0.0", v1);
  const std::string first = ask(invoke, 1, "install_updates", install_args());
  ASSERT_NE(first.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << first;
  expect_installed(v1_files);

  offer("2.0.0", v2);
  const std::string second = ask(invoke, 2, "install_updates", install_args());
  EXPECT_NE(second.find(R"("installed_version_after":"2.0.0")"), std::string::npos) << second;
  expect_installed(v2_files);
  expect_clean_end(invoke);
}

// 2,000 files of one chunk each, installed with 64 descriptors.
TEST_F(DescriptorLimit, AnInstallOfTwoThousandSmallFilesFitsSixtyFourDescriptors) {
  sign_in();
  std::vector<File> files;
  test_support::Depot d = depot(1, 2000, 2 * kib, files);
  auto invoke = limited_invoke(64);
  offer("1.0.0", d);
  const std::string done = ask(invoke, 1, "install_updates", install_args());
  EXPECT_NE(done.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << done.substr(0, 2000);
  expect_installed(files);
  expect_clean_end(invoke);
}

}  // namespace descriptor_limit_test
