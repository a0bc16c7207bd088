#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

// The steps of replace_file with their system calls injectable: on this
// platform a target cannot be held open against replacement, so tests stand
// in for the busy file.
namespace kdist_core::update::detail {

// How long a finished file waits for a program that holds the one it
// replaces: a wait on the file system, not on the network, so it stays out
// of the CDN client's retry policy. The waits double from the first:
// 10 to 320 ms, 630 ms in all.
struct HeldFileRetry {
  int attempts = 7;
  std::chrono::milliseconds first_wait{10};
};
inline constexpr HeldFileRetry kHeldFileRetry{};

struct ReplaceOps {
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Permission failures and the platform's "in use" errors.
bool is_retryable_replace_error(std::error_code ec);

std::error_code replace_file_with(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const ReplaceOps& ops);

}  // namespace kdist_core::update::detail
