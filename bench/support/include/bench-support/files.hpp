#pragma once
// Whole files in and out of memory, for data the benchmarks make and check.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace bench {

std::vector<std::uint8_t> read_file(const std::filesystem::path& p);
// Into `out`, reusing its memory: what a tool reading file after file does.
void read_file(const std::filesystem::path& p, std::vector<std::uint8_t>& out);
// Creates the parent folders; written in pieces of at most 1 MiB, as the
// installer writes its files.
void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes);
// Byte for byte, read piecewise so that a large file costs no memory.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace bench
