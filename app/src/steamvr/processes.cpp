/*
 * Matches running processes against a folder prefix first and the wanted image names second, using
 * a folder text prepared once per call.
 */
#include "steamvr/processes.hpp"

#include <system_error>

#include "platform/process.hpp"

namespace orvane::steamvr {

namespace {

// The folder's text with one trailing "/", links resolved when it exists.
std::string folder_text(const std::filesystem::path& folder) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(folder, ec);
  std::string text = (ec ? folder.lexically_normal() : resolved).string();
  // The closing slash keeps sibling folders out: "/opt/steam/" is no prefix of "/opt/steam-old/x",
  // while "/opt/steam" would be.
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

bool process_runs_in(const std::filesystem::path& folder, std::initializer_list<std::string_view> names) {
  const std::string root = folder_text(folder);
  for (const auto& p : platform::list_process_images()) {
    if (!p.image_path.string().starts_with(root)) continue;
    for (auto name : names) {
      if (platform::image_name_matches(p.name, name)) return true;
    }
  }
  return false;
}

}  // namespace orvane::steamvr
