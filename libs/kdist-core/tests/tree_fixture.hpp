/*
 * Makes the input files of the install-tree tests and reads results back, with text and binary
 * content both going through `Bytes`. Content is either given by the caller or generated from a
 * seed, so a failing test can be repeated. Deltas come from running the external rdiff program,
 * which has to be installed for the tests that use them.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test-support/command.hpp"
#include "test-support/files.hpp"

// Files for the install-tree tests: written and read back as bytes.
namespace tree_fixture {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

inline void write_file(const std::filesystem::path& p, const Bytes& content) {
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary destroyed at the end of this statement, so the file is flushed and
  // closed before the caller reads it or starts rdiff on it.
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

inline void write_file(const std::filesystem::path& p, std::string_view content) { write_file(p, bytes_of(content)); }

inline std::string read_text(const std::filesystem::path& p) { return test_support::read_file(p); }

inline Bytes read_bytes(const std::filesystem::path& p) {
  const std::string text = test_support::read_file(p);
  return Bytes(text.begin(), text.end());
}

// An rsync delta from `base` to `target` made by the real rdiff, in `dir`.
inline Bytes rdiff_delta(const std::filesystem::path& dir, const Bytes& base, const Bytes& target) {
  write_file(dir / "base", base);
  write_file(dir / "target", target);
  auto sig = test_support::run_command({"rdiff", "signature", (dir / "base").string(), (dir / "sig").string()});
  auto delta = test_support::run_command(
      {"rdiff", "delta", (dir / "sig").string(), (dir / "target").string(), (dir / "delta").string()});
  // EXPECT, since the bare return inside ASSERT does not compile in a function that returns a
  // value.
  EXPECT_EQ(sig.exit_code + delta.exit_code, 0) << sig.err << delta.err;
  return read_bytes(dir / "delta");
}

}  // namespace tree_fixture
