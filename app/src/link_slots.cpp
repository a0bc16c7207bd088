/*
 * Two one-element mailboxes behind free functions, each with its own mutex, so a link may be
 * stored on one thread and taken on another.
 */
#include "link_slots.hpp"

#include <mutex>

namespace orvane::links {

namespace {

struct Slot {
  std::mutex mutex;
  std::optional<std::string> value;

  void store(std::string v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex);
    // Moving from an optional leaves it engaged, so without the reset a second take would still
    // return a value.
    std::optional<std::string> out = std::move(value);
    value.reset();
    return out;
  }
};

Slot& call_slot() {
  static Slot slot;
  return slot;
}
Slot& kpm_slot() {
  static Slot slot;
  return slot;
}

}  // namespace

void store_call_link(std::string link) { call_slot().store(std::move(link)); }
std::optional<std::string> take_call_link() { return call_slot().take(); }
void store_kpm_link(std::string kpm_link_json) { kpm_slot().store(std::move(kpm_link_json)); }
std::optional<std::string> take_kpm_link() { return kpm_slot().take(); }

}  // namespace orvane::links
