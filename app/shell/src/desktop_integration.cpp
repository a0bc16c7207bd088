// The shell's share of the desktop integration: the schemes it answers, the
// current deep link and the second start; the files go through xdg::.
#include <algorithm>

#include <fmt/format.h>

#include "shell_core.hpp"
#include "xdg_integration.hpp"
#include <base/ascii.hpp>

namespace shell {

// Adds the scheme once and copies the whole list, so that the lock is free again before the
// desktop's files are written.
std::expected<void, std::string> Shell::register_scheme(std::string scheme) {
  if (!xdg::valid_scheme(scheme)) return std::unexpected(fmt::format("not a URL scheme: {}", scheme));
  std::vector<std::string> schemes;
  {
    std::lock_guard lock(core_->mutex);
    if (std::find(core_->schemes.begin(), core_->schemes.end(), scheme) == core_->schemes.end())
      core_->schemes.push_back(scheme);
    schemes = core_->schemes;
  }
  return xdg::register_scheme_handler(core_->context.identity, schemes, scheme);
}

std::expected<bool, std::string> Shell::is_scheme_registered(std::string_view scheme) const {
  if (!xdg::valid_scheme(scheme)) return std::unexpected(fmt::format("not a URL scheme: {}", scheme));
  return xdg::is_scheme_handler(core_->context.identity, scheme);
}

void Shell::deliver_deep_link_args(const std::vector<std::string>& args) {
  // A link arrives as the one argument after the program's name; a start with more or fewer
  // arguments is ignored here.
  if (args.size() != 2) return;
  const std::string& url = args[1];
  auto colon = url.find(':');
  if (colon == std::string::npos) return;
  // Schemes do not depend on case, so both sides are compared in lower case: "Foo:bar" matches a
  // registered "foo".
  auto scheme = base::to_lower(std::string_view(url).substr(0, colon));
  BackEndLinks taken;
  {
    std::lock_guard lock(core_->mutex);
    if (std::none_of(core_->schemes.begin(), core_->schemes.end(),
                     [&](const std::string& s) { return base::to_lower(s) == scheme; }))
      return;
    // Copied, so that the back end's function runs without the lock and may call the shell itself.
    taken = core_->back_end_links;
  }
  const std::string payload = "[" + json_quote(url) + "]";
  // A link the back end takes goes to it alone, without becoming the current link.
  if (taken && taken(url)) return emit_to_back_end(kDeepLinkEvent, payload);
  {
    // Stored before the event goes out, so a listener that asks for the current links finds this
    // one.
    std::lock_guard lock(core_->mutex);
    core_->current_links = {url};
  }
  emit(kDeepLinkEvent, payload);
}

std::vector<std::string> Shell::current_deep_links() const {
  std::lock_guard lock(core_->mutex);
  return core_->current_links;
}

// Also runs the new function over the links already held, so one that came earlier is offered too.
// An empty function removes the old one and leaves the held links alone.
void Shell::keep_links_from_page(BackEndLinks taken) {
  std::vector<std::string> held;
  {
    std::lock_guard lock(core_->mutex);
    core_->back_end_links = taken;
    held = core_->current_links;
  }
  if (!taken) return;
  std::erase_if(held, [&](const std::string& url) { return taken(url); });
  std::lock_guard lock(core_->mutex);
  core_->current_links = std::move(held);
}

void Shell::set_second_instance_handler(SecondInstanceHandler handler) {
  std::lock_guard lock(core_->mutex);
  core_->second_instance = std::move(handler);
}

// The handler is looked up when the task runs on the event loop, so one set after the post still
// gets the call; without one nothing happens.
void Shell::deliver_second_instance(std::vector<std::string> args, std::string cwd) {
  post([this, args = std::move(args), cwd = std::move(cwd)] {
    SecondInstanceHandler fn;
    {
      std::lock_guard lock(core_->mutex);
      fn = core_->second_instance;
    }
    if (fn) fn(args, cwd);
  });
}

std::expected<void, std::string> Shell::autostart_enable() {
  return xdg::write_autostart_entry(core_->context.identity);
}
std::expected<void, std::string> Shell::autostart_disable() {
  return xdg::remove_autostart_entry(core_->context.identity);
}
bool Shell::autostart_is_enabled() const { return xdg::has_autostart_entry(core_->context.identity); }

}  // namespace shell
