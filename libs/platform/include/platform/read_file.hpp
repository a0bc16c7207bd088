#pragma once
// Reads a whole file into memory.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// Every byte of the file; the system's error when it cannot be opened or read
// (a folder gives "Is a directory").
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace platform
