/*
 * Reads and changes the one staged build under its mutex, which is released before each call
 * returns. Two calls in a row are thus not one step, which is why take_staged_update tests, moves
 * out and empties under a single lock.
 */
#include "self_update/staged_slot.hpp"

#include <mutex>
#include <utility>

#include "self_update/texts.hpp"

namespace orvane::self_update {

std::string staged_version(SelfUpdateState& su) {
  std::lock_guard lock(su.staged_mutex);
  return su.staged ? su.staged->update.version : std::string();
}

bool has_staged(SelfUpdateState& su) {
  std::lock_guard lock(su.staged_mutex);
  return su.staged.has_value();
}

void put_staged(SelfUpdateState& su, StagedUpdate staged) {
  std::lock_guard lock(su.staged_mutex);
  su.staged = std::move(staged);
}

void clear_staged(SelfUpdateState& su) {
  std::lock_guard lock(su.staged_mutex);
  su.staged.reset();
}

std::expected<StagedUpdate, SelfUpdateError> take_staged_update(SelfUpdateState& su) {
  std::lock_guard lock(su.staged_mutex);
  if (!su.staged) return core::fail(SelfUpdateFailure::staged_gone, std::string(staged_gone_text));
  StagedUpdate out = std::move(*su.staged);
  // A moved-from optional still has a value, so without the reset the slot would not read as
  // empty.
  su.staged.reset();
  return out;
}

}  // namespace orvane::self_update
