#pragma once

// File work of the downloads: plain descriptor writes, and jobs on the
// runtime's blocking pool whose loss is an I/O error of their path.

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"
#include "runtime/runtime.hpp"

namespace kpm_core::jobs {

inline errors::Error io_error(int errnum, const std::filesystem::path& path) {
  return errors::Error::io(std::error_code(errnum, std::generic_category()), path);
}

inline std::expected<void, errors::Error> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno, path));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

// A job that cannot run fails with the path and "background task failed".
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(runtime::Runtime& rt, std::filesystem::path path, F fn) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> out;
  try {
    auto job = rt.blocking(std::move(fn));
    out.emplace(co_await std::move(job));
  } catch (const std::exception&) {
    out.emplace(std::unexpected(errors::Error::io(errors::IoError::other("background task failed"), path)));
  }
  co_return std::move(*out);
}

}  // namespace kpm_core::jobs
