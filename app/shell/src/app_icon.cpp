/*
 * Serves the built-in icon images as PNG bytes and installs them, with the SVG, into the user's
 * hicolor icon theme. Installing and looking up a PNG build the path with the same function, so
 * the two agree for a size that was installed.
 */
#include "shell/app_icon.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "platform/atomic_write.hpp"
#include "platform/known_folders.hpp"

namespace shell {
namespace fs = std::filesystem;

std::vector<std::uint8_t> app_icon_png(int size) {
  auto images = app_icon_images();
  // The last image stands in when none is large enough, and the list must not be empty. The first
  // image that is large enough wins, so the closest fit relies on ascending sizes: with 32, 64 and
  // 128, asking for 48 gives 64 and asking for 512 gives 128.
  const AppIconImage* pick = &images.back();
  for (const auto& image : images)
    if (image.size >= size) {
      pick = &image;
      break;
    }
  return {pick->png.begin(), pick->png.end()};
}

fs::path user_icon_dir() {
  auto data = platform::known_folder(platform::KnownFolder::DataHome);
  return (data ? *data : fs::path(".local/share")) / "icons";
}

namespace {

std::expected<void, std::string> put(const fs::path& path, std::string_view bytes) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream have;
  have << in.rdbuf();
  // A file that already holds these bytes is not rewritten. A missing file leaves `in` failed, so
  // it is written even when `bytes` is empty.
  if (in && have.str() == bytes) return {};
  platform::AtomicWriteOptions how;
  how.mode = 0644;
  how.create_parent = true;
  how.folder_sync_required = false;
  if (auto r = platform::atomic_write(path, bytes, how); !r)
    return std::unexpected(fmt::format("could not write {}: {}", path.string(), r.error().cause.message()));
  return {};
}

}  // namespace

fs::path installed_app_icon_png(std::string_view name, int size) {
  return user_icon_dir() / "hicolor" / fmt::format("{0}x{0}", size) / "apps" / fmt::format("{}.png", name);
}

std::expected<void, std::string> install_app_icon(std::string_view name) {
  const fs::path theme = user_icon_dir() / "hicolor";
  for (const auto& image : app_icon_images()) {
    auto path = installed_app_icon_png(name, image.size);
    std::string_view bytes(reinterpret_cast<const char*>(image.png.data()), image.png.size());
    // The first failure ends the install, and the sizes written before it stay in place.
    if (auto r = put(path, bytes); !r) return r;
  }
  return put(theme / "scalable" / "apps" / fmt::format("{}.svg", name), app_icon_svg());
}

}  // namespace shell
