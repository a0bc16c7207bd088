#include "shortcuts/shortcuts.hpp"

#include <algorithm>
#include <cstdio>

namespace orvane::shortcuts {

std::expected<void, std::string> remove_recorded_shortcuts() { return {}; }

bool remove_all(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), remove_flag) == args.end()) return false;
  if (auto r = remove_recorded_shortcuts(); !r)
    std::fprintf(stderr, "shortcuts: could not remove them: %s\n", r.error().c_str());
  return true;
}

boost::asio::awaitable<void> save_state_task(shell::Shell&) { co_return; }

}  // namespace orvane::shortcuts
