// Positional reads into buffers at any address: a long read into a buffer
// off a cache line is split, and must still give the same bytes and length.
#include <fcntl.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"
#include "test-support/temp_env.hpp"
#include "tree_fixture.hpp"
#include "update/posix_file.hpp"

namespace {

namespace posix = kdist_core::update::posix;

TEST(PositionalRead, FillsBuffersAtAnyAddressUpToTheEnd) {
  test_support::TempDir dir;
  const auto bytes = tree_fixture::random_bytes(20000, 5);
  tree_fixture::write_file(dir / "f", bytes);
  const platform::UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::size_t expect;
  };
  const Case cases[] = {
      {0, 4095, 4095},  {0, 4096, 4096},  {3, 10000, 10000}, {19990, 4096, 10},
      {20000, 4096, 0}, {19999, 8192, 1}, {7, 20000, 19993}, {100, 12, 12},
  };
  std::vector<std::uint8_t> buffer(20000 + 128);
  for (const std::size_t shift : {0, 1, 17, 32, 63}) {
    auto* at = buffer.data() + (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) + shift;
    for (const auto& c : cases) {
      std::memset(at, 0, c.length);
      ASSERT_EQ(posix::pread_full(fd.get(), at, c.length, c.offset), static_cast<ssize_t>(c.expect))
          << "shift " << shift << " offset " << c.offset;
      EXPECT_EQ(std::memcmp(at, bytes.data() + c.offset, c.expect), 0) << "shift " << shift << " offset " << c.offset;
    }
  }
}

}  // namespace
