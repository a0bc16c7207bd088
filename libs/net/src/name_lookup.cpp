/*
 * Lets a process-wide predicate declare name lookups failed for the hosts it picks; with none set,
 * the answer is false for every host.
 */
#include "net/name_lookup.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace net {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const std::function<bool(std::string_view)>> hook;

}  // namespace

void fail_name_lookups(std::function<bool(std::string_view host)> fails) {
  std::lock_guard lock(hook_mutex);
  if (fails)
    hook = std::make_shared<const std::function<bool(std::string_view)>>(std::move(fails));
  else
    hook.reset();
}

bool name_lookup_fails(std::string_view host) {
  std::shared_ptr<const std::function<bool(std::string_view)>> fn;
  {
    // The copy keeps the predicate alive while it runs unlocked, even if another thread replaces
    // it.
    std::lock_guard lock(hook_mutex);
    fn = hook;
  }
  return fn && (*fn)(host);
}

}  // namespace net
