#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/error.hpp"
#include "kdist-core/update/file_task.hpp"

namespace kdist_core::update {

// Assembles the job's file from its chunks in its part file (each one found
// there, reused from the installed file where `reuse` says it matches, or
// fetched), checks the whole file's hash as the chunks arrive in order, and
// moves it over `target`. `job` lives until the road ends.
boost::asio::awaitable<std::expected<void, DistError>> chunk_road(FileJob* job, std::filesystem::path target,
                                                                  std::optional<std::vector<bool>> reuse);

}  // namespace kdist_core::update
