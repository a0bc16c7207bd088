#pragma once
// The launcher's icon, rendered from its mark at build time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AppIconImage {
  int size;  // width and height in pixels
  std::span<const unsigned char> png;
};

// Every rendered size, smallest first (16 to 512 pixels).
std::span<const AppIconImage> app_icon_images();
// The mark itself, for the scalable entry of the icon theme.
std::string_view app_icon_svg();
// The PNG of the smallest size at least `size` (the largest when none is).
std::vector<std::uint8_t> app_icon_png(int size);

// The user's icon theme folder, ${XDG_DATA_HOME:-~/.local/share}/icons.
std::filesystem::path user_icon_dir();
// Puts the icon into the user's hicolor theme under `name`, so that desktop
// entries, the tray and notifications can name it. Files already in place
// are left as they are.
std::expected<void, std::string> install_app_icon(std::string_view name);
// The installed PNG of `size` pixels (one of the rendered sizes) under `name`.
std::filesystem::path installed_app_icon_png(std::string_view name, int size);

}  // namespace shell
