/*
 * Keeps a mutex-guarded list of launcher starts, pruned on each push and lookup, and gives a
 * recorded game id to the first process that matches it.
 */
#include "ipc/handoff.hpp"

#include <algorithm>

#include "orvane-ipc/identity.hpp"

namespace orvane::ipc {

void retain_unexpired(std::vector<Handoff>& list, runtime::Clock::time_point now) {
  std::erase_if(list, [&](const Handoff& h) { return h.expires_at <= now; });
}

void Handoffs::push(std::uint32_t launcher_pid, std::string executable, std::string game_id) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  // A record pushed at second 0 is gone at second 300 exactly, as expiry is inclusive.
  retain_unexpired(list_, now);
  list_.push_back(Handoff{std::move(executable), std::move(game_id), now + handoff_life, launcher_pid});
}

std::optional<std::string> Handoffs::take_for(std::uint32_t pid) {
  // The process is looked up before the lock.
  const auto entry = orvane_ipc::identity::process_entry(pid);
  if (!entry) return std::nullopt;
  const auto& [parent, executable] = *entry;
  std::lock_guard lock(mutex_);
  retain_unexpired(list_, clock_.now());
  auto it = std::find_if(list_.begin(), list_.end(), [&](const Handoff& h) {
    return h.launcher_pid == parent && orvane_ipc::identity::image_name_matches(h.executable, executable);
  });
  if (it == list_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the record; removing it means one start admits one
  // process.
  std::string game_id = std::move(it->game_id);
  list_.erase(it);
  return game_id;
}

}  // namespace orvane::ipc
