// links: orvane_app
// Feeds arbitrary bytes to Steam's two key-value readers: the binary one of
// shortcuts.vdf, whose accepted inputs must write back byte for byte, and the
// text one of registry.vdf, whose accepted trees must read back the same once
// written. Deep nesting must be refused, never recursed into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "steamvr/shortcut/vdf.hpp"
#include <platform/steam_registry.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto tree = orvane::steamvr::shortcut::parse_vdf(bytes)) {
    if (orvane::steamvr::shortcut::write_vdf(*tree) != bytes) std::abort();
  }
  if (auto text = platform::parse_text_vdf(bytes)) {
    (void)platform::find_text(*text, {"Registry", "HKCU", "Software", "Valve", "Steam", "SteamPath"});
    if (platform::parse_text_vdf(platform::write_text_vdf(*text)) != text) std::abort();
  }
  return 0;
}
