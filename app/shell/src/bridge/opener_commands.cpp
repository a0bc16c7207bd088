/*
 * Opens a URL or path with the desktop's handler and reveals items in their folder. The two
 * opening commands share one helper and differ only in the argument that holds the target. An
 * error from the shell goes back to the page as its text, and success answers null.
 */
#include "commands.hpp"

namespace shell::bridge {
namespace {

// The page names no program to run: the desktop's handler opens it. The
// permission check has already matched `key` against its scope.
void open_with_desktop(const PluginCall& call, std::string_view key) {
  // A null `with` counts as unset. Anything else is refused, not ignored, so the page is never
  // left thinking its program was used.
  if (const auto* with = member(call.args, "with"); with && !with->is_null())
    return call.fail("opening with a named program is not supported; leave `with` unset");
  auto target = text_member(call.args, key);
  // A missing or non-text target gets the same wording as a refusal by the permission check.
  if (!target) return call.fail(not_allowed_text(call.command));
  auto opened = call.shell.open_external(std::move(*target), std::nullopt);
  if (!opened) return call.fail(opened.error());
  call.ok_null();
}

void opener_open_url(const PluginCall& call) { open_with_desktop(call, "url"); }
void opener_open_path(const PluginCall& call) { open_with_desktop(call, "path"); }

// `path`, then the texts among `paths`.
void opener_reveal_item_in_dir(const PluginCall& call) {
  std::vector<std::string> paths;
  if (auto path = text_member(call.args, "path")) paths.push_back(std::move(*path));
  if (const auto* list = member(call.args, "paths"); list && list->is_array())
    for (const auto& p : list->as_array())
      if (p.is_string()) paths.push_back(p.as_string());
  // Entries that are not texts were dropped above without an error, so a call is refused only when
  // nothing usable is left.
  if (paths.empty()) return call.fail_arg("reveal_item_in_dir", "path", "expected a path");
  // The first failure ends the loop. If the second of three paths fails, the first has already
  // been revealed, the third is not tried, and the page gets that one error.
  for (auto& p : paths)
    if (auto shown = call.shell.reveal_in_folder(std::move(p)); !shown) return call.fail(shown.error());
  call.ok_null();
}

constexpr PluginArg kUrl[] = {{"url", false, shapes::text}, {"with", true, shapes::json}};
constexpr PluginArg kPath[] = {{"path", false, shapes::text}, {"with", true, shapes::json}};
constexpr PluginArg kReveal[] = {{"path", true, shapes::text, true}, {"paths", true, shapes::texts, true}};

constexpr PluginCommand kOpenerCommands[] = {
    {"opener|open_url", opener_open_url, kUrl, shapes::null},
    {"opener|open_path", opener_open_path, kPath, shapes::null},
    {"opener|reveal_item_in_dir", opener_reveal_item_in_dir, kReveal, shapes::null},
};

}  // namespace

std::span<const PluginCommand> opener_commands() { return kOpenerCommands; }

}  // namespace shell::bridge
