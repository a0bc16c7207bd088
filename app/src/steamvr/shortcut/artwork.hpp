#pragma once
// The library images built into the launcher: five per Steam library entry,
// the wide one also being SteamVR's library image.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvane::steamvr::shortcut {

// 460 x 215 RGB PNG: Steam's wide capsule and SteamVR's library image.
std::string_view wide_image();
std::string_view tall_image();  // 600 x 900 RGB PNG
std::string_view hero_image();  // 1920 x 620 baseline JPEG
std::string_view logo_image();  // 1200 x 191 RGBA PNG
std::string_view icon_image();  // 512 x 512 RGBA PNG

struct GridImage {
  std::filesystem::path path;
  std::string_view bytes;
};

// The five files of an entry in a grid folder, named from its appid:
// "<appid>.png", "<appid>p.png", "<appid>_hero.jpg", "<appid>_logo.png",
// "<appid>_icon.png", in that order.
std::array<GridImage, 5> grid_images(const std::filesystem::path& grid, std::uint32_t appid);
std::array<std::filesystem::path, 5> grid_image_names(const std::filesystem::path& grid, std::uint32_t appid);

}  // namespace orvane::steamvr::shortcut
