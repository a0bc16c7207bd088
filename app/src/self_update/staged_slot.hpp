#pragma once
// The staged slot of SelfUpdateState: its mutex is held only to copy,
// replace or take what it holds.

#include <expected>
#include <string>

#include "self_update/errors.hpp"
#include "self_update/staged_update.hpp"

namespace orvane::self_update {

// The staged build's version text, empty when none is staged.
std::string staged_version(SelfUpdateState& su);
bool has_staged(SelfUpdateState& su);
// In place of anything the slot held.
void put_staged(SelfUpdateState& su, StagedUpdate staged);
void clear_staged(SelfUpdateState& su);
// Moves the staged build out and leaves the slot empty.
std::expected<StagedUpdate, SelfUpdateError> take_staged_update(SelfUpdateState& su);

}  // namespace orvane::self_update
