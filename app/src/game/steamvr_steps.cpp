#include "game/steamvr_steps.hpp"

namespace orvane::game {

std::optional<std::filesystem::path> steamvr_library_for(const std::filesystem::path&, std::string_view,
                                                         std::string_view) {
  return std::nullopt;
}

void clear_scene(const std::filesystem::path&) {}
void identify_client(const std::filesystem::path&, const std::filesystem::path&, const std::filesystem::path&) {}
void identify_anticheat_client(const std::filesystem::path&, const std::filesystem::path&) {}

}  // namespace orvane::game
