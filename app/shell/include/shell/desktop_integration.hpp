#pragma once
// How the desktop starts the launcher: at log-on, for links of its URL
// schemes, and a second time while it runs.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Raised with [url] for a link of a registered scheme; only the desktop
// raises it, the page's own emit of it is refused.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;

  // Autostart at log-on: an XDG autostart entry that starts this executable.
  virtual std::expected<void, std::string> autostart_enable() = 0;
  virtual std::expected<void, std::string> autostart_disable() = 0;
  virtual bool autostart_is_enabled() const = 0;

  // Deep links. `register_scheme` makes the desktop hand links of the scheme
  // to this executable; `deliver_deep_link_args` is the deep-link plugin's
  // share of a start (the program path and one URL of a registered scheme
  // raise kDeepLinkEvent with [url]).
  virtual std::expected<void, std::string> register_scheme(std::string scheme) = 0;
  // True when the user's default handler of the scheme is this program's
  // desktop entry and that entry still lists the scheme.
  virtual std::expected<bool, std::string> is_scheme_registered(std::string_view scheme) const = 0;
  virtual void deliver_deep_link_args(const std::vector<std::string>& args) = 0;
  virtual std::vector<std::string> current_deep_links() const = 0;
  // Links the back end takes for itself (a sign-in callback carries a
  // one-time code): they reach the back end's own listeners of
  // kDeepLinkEvent only, and are neither kept as the current link nor sent
  // to the page. A held link it takes is dropped at once.
  using BackEndLinks = std::function<bool(std::string_view url)>;
  virtual void keep_links_from_page(BackEndLinks taken) = 0;

  // Second start: the single-instance layer calls `deliver_second_instance`
  // with the second process's arguments (program path first) and working
  // folder; the handler runs on the event loop.
  using SecondInstanceHandler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;
  virtual void deliver_second_instance(std::vector<std::string> args, std::string cwd) = 0;
};

}  // namespace shell
