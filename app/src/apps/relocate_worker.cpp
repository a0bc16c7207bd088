#include "apps/relocate_worker.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "kdist-core/update/hash_file.hpp"
#include "kdist-core/update/relocate.hpp"
#include "platform/durable_tree.hpp"

namespace orvane::apps {

namespace fs = std::filesystem;
namespace kc = kdist_core;

namespace {

struct PlannedFile {
  std::string relative;
  fs::path source;
  fs::path destination;
  std::uint64_t size = 0;
};

kc::DistError relocate_error(std::string cause) { return kc::DistError::Relocate{std::move(cause)}; }

}  // namespace

std::expected<void, kc::DistError> relocate_worker(const fs::path& from, const fs::path& to,
                                                   const RelocateCallback& progress) {
  if (auto checked = kc::update::check_relocation_target(from, to); !checked) return checked;

  std::vector<PlannedFile> plan;
  std::uint64_t total_bytes = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (!fs::is_regular_file(status)) continue;  // folders, links and the rest stay behind
    const fs::path rel = it->path().lexically_relative(from);
    if (rel.empty() || *rel.begin() == "..")
      return std::unexpected(relocate_error(fmt::format("{} is not under {}", it->path().string(), from.string())));
    const std::uint64_t size = it->file_size(ec);
    if (ec) break;
    plan.push_back({rel.string(), it->path(), to / rel, size});
    total_bytes += size;
  }
  if (ec) return std::unexpected(kc::update::map_walk_error(ec));
  const std::uint64_t total_files = plan.size();
  progress({RelocateStep::Kind::preparing, 0, total_files, 0, total_bytes, {}});

  if (auto made = platform::create_durable_directories(to); !made) {
    return std::unexpected(kc::DistError::io(made.error().cause));
  }
  // Each copy is flushed while the next ones are made; the old folder is
  // removed after this returns, so the copy must be on disk by then.
  platform::DurableTree durable(to);
  std::uint64_t bytes_done = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& f = plan[i];
    fs::create_directories(f.destination.parent_path(), ec);
    if (!ec) fs::copy_file(f.source, f.destination, fs::copy_options::none, ec);
    if (ec) return std::unexpected(kc::DistError::io(ec));
    durable.file(f.destination);
    bytes_done += f.size;
    progress({RelocateStep::Kind::copying, i + 1, total_files, bytes_done, total_bytes, f.relative});
  }
  if (auto flushed = durable.finish(); !flushed) return std::unexpected(kc::DistError::io(flushed.error().cause));
  for (std::size_t j = 0; j < plan.size(); ++j) {
    const auto& f = plan[j];
    progress({RelocateStep::Kind::verifying, j, total_files, 0, 0, f.relative});
    auto source = kc::update::hash_file_at(f.source);
    if (!source) return std::unexpected(std::move(source.error()));
    auto copy = kc::update::hash_file_at(f.destination);
    if (!copy) return std::unexpected(std::move(copy.error()));
    if (*source != *copy)
      return std::unexpected(
          relocate_error(fmt::format("verify failed for {}: source and destination hashes differ", f.relative)));
  }
  progress({RelocateStep::Kind::verifying, total_files, total_files, 0, 0, {}});
  return {};
}

}  // namespace orvane::apps
