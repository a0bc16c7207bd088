#pragma once

// The Accelerator installer the launcher offers: where it comes from and
// what it is called locally. Build settings, kept apart from the download so
// that readers of the address need no HTTP client.

#include <string>
#include <string_view>

namespace kpm_core::accelerator {

// The only host installers come from, and the pinned installer.
inline constexpr std::string_view download_host = "download.unity3d.com";
inline constexpr std::string_view installer_path =
    "/v1.5.137+g4eddaf6a/windows/unity-accelerator-v1.5.137+g4eddaf6a-windows-x64-installer.exe";
inline constexpr std::string_view installer_url =
    "https://download.unity3d.com/v1.5.137+g4eddaf6a/windows/"
    "unity-accelerator-v1.5.137+g4eddaf6a-windows-x64-installer.exe";
static_assert(installer_url.substr(8, download_host.size()) == download_host &&
              installer_url.ends_with(installer_path));

// The text after the last "/" (all of it without one); when that is empty,
// "unity-accelerator-installer".
std::string installer_file_name(std::string_view url);

// An https URL whose host equals `host`, ASCII case ignored.
bool is_download_host(std::string_view url, std::string_view host = download_host);

}  // namespace kpm_core::accelerator
