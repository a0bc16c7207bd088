#include "update/fd_budget.hpp"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "update/close_later.hpp"

namespace kdist_core::update {
namespace {

// Descriptors open in this process now; none when that cannot be read.
std::optional<std::size_t> open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  std::size_t n = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n > 0 ? n - 1 : 0;  // less the one reading the folder
}

}  // namespace

std::optional<std::size_t> descriptors_to_spare() {
  struct rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto limit = static_cast<std::size_t>(lim.rlim_cur);
  // The rest of the launcher (its other connections, logs, peers) opens
  // more while the update runs.
  const std::size_t reserve = std::max<std::size_t>(8, limit / 8);
  // Unknown, a quarter is taken to be open already.
  const std::size_t open = open_descriptors().value_or(limit / 4);
  return limit > open + reserve ? limit - open - reserve : 0;
}

DescriptorShares share_descriptors(std::optional<std::size_t> spare, std::size_t parallelism) {
  const std::size_t par = std::max<std::size_t>(1, parallelism);
  const DescriptorShares want{.requests = kRequestsWanted,
                              .window = kWindowWanted,
                              .window_floor = kWindowFloorWanted,
                              .verifiers = par,
                              .patchers = std::max<std::size_t>(1, par / 4),
                              .closing = kMaxPendingCloses,
                              .held = 0};
  const auto cost = [](const DescriptorShares& s) {
    return s.requests + 2 * s.window + s.verifiers + 2 * s.patchers + s.closing;
  };
  DescriptorShares out = want;
  if (!spare) {
    out.held = SIZE_MAX;  // bounded by the replaced files' own limits
    return out;
  }
  const std::size_t need = cost(want);
  if (*spare < need) {
    // Every share alike, none below the least a run can go on with: the
    // closers may have none (a file task then closes its own).
    const auto part = [&](std::size_t wanted, std::size_t least) { return std::max(least, wanted * *spare / need); };
    out.requests = part(want.requests, 1);
    out.window = part(want.window, 1);
    out.verifiers = part(want.verifiers, 1);
    out.patchers = part(want.patchers, 1);
    out.closing = part(want.closing, 0);
    // What the least of each added comes off the largest shares again.
    while (cost(out) > *spare) {
      std::size_t* largest = nullptr;
      std::size_t largest_cost = 0;
      for (auto [share, per, least] :
           {std::tuple{&out.closing, 1, 0}, std::tuple{&out.requests, 1, 1}, std::tuple{&out.window, 2, 1},
            std::tuple{&out.verifiers, 1, 1}, std::tuple{&out.patchers, 2, 1}}) {
        const std::size_t c = *share * static_cast<std::size_t>(per);
        if (*share > static_cast<std::size_t>(least) && c > largest_cost) {
          largest = share;
          largest_cost = c;
        }
      }
      if (largest == nullptr) break;  // all at their least
      --*largest;
    }
  }
  out.window_floor = std::min(want.window_floor, out.window);
  const std::size_t used = cost(out);
  out.held = *spare > used ? *spare - used : 0;
  return out;
}

bool out_of_descriptors(const std::error_code& code) {
  return code == std::errc::too_many_files_open || code == std::errc::too_many_files_open_in_system;
}

bool out_of_descriptors(const DistError& error) {
  const auto* io = error.get<DistError::Io>();
  return io != nullptr && out_of_descriptors(io->code);
}

}  // namespace kdist_core::update
