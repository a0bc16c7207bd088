#pragma once

// The Accelerator installer the launcher offers: where it comes from and
// what it is called locally. Build settings, kept apart from the download so
// that readers of the address need no HTTP client.

#include <string>
#include <string_view>

namespace kpm_core::accelerator {

// The platform this build runs on, as the Accelerator's setup names it, and
// whether the launcher runs Unity's installer here. Unity's Linux installer
// wants root in a terminal, so the setup shows the command instead.
inline constexpr std::string_view host_platform = "linux";
inline constexpr bool installs_here = false;

// The only host installers come from, and the pinned installer for this
// platform (Unity's Windows installer cannot run here).
inline constexpr std::string_view download_host = "download.unity3d.com";
inline constexpr std::string_view installer_path =
    "/v1.5.137+g4eddaf6a/linux/unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run";
inline constexpr std::string_view installer_url =
    "https://download.unity3d.com/v1.5.137+g4eddaf6a/linux/"
    "unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run";
static_assert(installer_url.substr(8, download_host.size()) == download_host &&
              installer_url.ends_with(installer_path));

// The text after the last "/" (all of it without one); when that is empty,
// "unity-accelerator-installer".
std::string installer_file_name(std::string_view url);

// An https URL whose host equals `host`, ASCII case ignored.
bool is_download_host(std::string_view url, std::string_view host = download_host);

}  // namespace kpm_core::accelerator
