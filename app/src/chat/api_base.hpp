#pragma once
// Where chat goes: the game service's API base for the launcher API in force.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::chat {

inline constexpr std::string_view api_url_env = "TOLMEK__CHAT__API_URL";

// The launcher API hosts chat knows and the game API bases they map to
// (https origins without a trailing "/"); build settings.
namespace hosts {
inline constexpr std::string_view production_launcher = "api.tolmek.example";
inline constexpr std::string_view production_game = "https://game-api.tolmek.example";
inline constexpr std::string_view development_launcher = "api.tolmek.localhost";
inline constexpr std::string_view development_game = "https://game-api.tolmek.localhost";
}  // namespace hosts

// The chat API base without a trailing "/", or none when chat is not offered
// for this launcher API base. TOLMEK__CHAT__API_URL (read at every call;
// trimmed, trailing "/" removed, empty counts as unset) comes first: since
// the session token travels there, it is used only when it is https with a
// host or http to this machine; any other value leaves no chat API base (and
// is warned about once).
class RefusedOverride;
std::optional<std::string> chat_api_base(std::string_view launcher_base_url, RefusedOverride& warned);

// The override value last warned about, so a pass of the hub every few
// seconds does not repeat the warning.
class RefusedOverride {
 public:
  // True the first time in a row this value is refused.
  bool first_refusal(const std::string& value) {
    std::lock_guard lock(mutex_);
    if (last_ == value) return false;
    last_ = value;
    return true;
  }

 private:
  std::mutex mutex_;
  std::string last_;
};

}  // namespace orvane::chat
