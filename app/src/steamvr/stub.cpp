#include "steamvr/stub.hpp"

#include <algorithm>

#include "logging/logging.hpp"

namespace orvane::steamvr::stub {

std::optional<std::string> stub_link(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), handle_flag) != args.end()) return std::nullopt;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_launch_link(args[i])) return args[i];
  }
  return std::nullopt;
}

std::expected<void, std::string> hand_off(std::string_view, const std::string&, const LaunchLink&) {
  return std::unexpected(std::string("handing launch links to the launcher is not available in this build"));
}

bool run(std::string_view app_id, const std::vector<std::string>& args) {
  auto link = stub_link(args);
  if (!link) return false;
  auto parsed = parse_launch_link(*link);
  LOG_INFO(log_target, "steam launch: handing the link to the launcher");
  if (auto r = hand_off(app_id, *link, *parsed); !r) {
    const std::string& e = r.error();
    LOG_WARN(log_target, "steam launch: gave up", {{"error", e}});
  }
  return true;
}

}  // namespace orvane::steamvr::stub
