/*
 * Gives out views of the built-in images and pairs them with the file names for one appid. Both
 * grid functions draw on a single list, which keeps names and order in step.
 */
#include "steamvr/shortcut/artwork.hpp"

#include <string>

#include "steamvr/shortcut/images.hpp"

namespace orvane::steamvr::shortcut {

std::string_view wide_image() { return images::wide_png(); }
std::string_view tall_image() { return images::tall_png(); }
std::string_view hero_image() { return images::hero_jpg(); }
std::string_view logo_image() { return images::logo_png(); }
std::string_view icon_image() { return images::icon_png(); }

std::array<GridImage, 5> grid_images(const std::filesystem::path& grid, std::uint32_t appid) {
  const std::string id = std::to_string(appid);
  // For appid 42 the first two paths are 42.png and 42p.png. The image bytes are not copied, since
  // GridImage holds a view.
  return {GridImage{grid / (id + ".png"), wide_image()}, GridImage{grid / (id + "p.png"), tall_image()},
          GridImage{grid / (id + "_hero.jpg"), hero_image()}, GridImage{grid / (id + "_logo.png"), logo_image()},
          GridImage{grid / (id + "_icon.png"), icon_image()}};
}

std::array<std::filesystem::path, 5> grid_image_names(const std::filesystem::path& grid, std::uint32_t appid) {
  // Indexes rely on grid_images returning exactly five entries; a sixth image means changing both
  // functions and their return types.
  const auto images = grid_images(grid, appid);
  return {images[0].path, images[1].path, images[2].path, images[3].path, images[4].path};
}

}  // namespace orvane::steamvr::shortcut
