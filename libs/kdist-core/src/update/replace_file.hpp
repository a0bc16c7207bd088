#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

// The steps of replace_file with their system calls injectable: on this
// platform a target cannot be held open against replacement, so tests stand
// in for the busy file.
namespace kdist_core::update::detail {

struct ReplaceOps {
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Permission failures and the platform's "in use" errors.
bool is_retryable_replace_error(std::error_code ec);

std::error_code replace_file_with(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const ReplaceOps& ops);

}  // namespace kdist_core::update::detail
