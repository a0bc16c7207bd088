#pragma once
// The image files of images/, embedded by the build (images.cmake).

#include <string_view>

namespace orvane::steamvr::shortcut::images {

std::string_view wide_png();
std::string_view tall_png();
std::string_view hero_jpg();
std::string_view logo_png();
std::string_view icon_png();

}  // namespace orvane::steamvr::shortcut::images
