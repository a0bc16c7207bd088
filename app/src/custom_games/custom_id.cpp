#include "custom_games/custom_id.hpp"

#include <cstdint>

#include <fmt/format.h>
#include <sodium.h>

namespace orvane::custom_games {

std::string custom_id() {
  // Safe to call more than once and from several threads.
  static const int ready = sodium_init();
  (void)ready;
  std::uint64_t value = 0;
  randombytes_buf(&value, sizeof value);
  return fmt::format("custom-{:016x}", value);
}

}  // namespace orvane::custom_games
