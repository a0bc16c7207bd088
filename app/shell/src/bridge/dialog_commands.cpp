/*
 * Turns the page's arguments into dialog options and opens file and message dialogs through the
 * shell. The result arrives in a callback, which keeps its own copy of reply_later because the
 * PluginCall holds references that need not outlive the handler. A bad `directory` or `multiple`
 * switch is refused, while the other options fall back to a default when they are malformed.
 */
#include <filesystem>

#include "commands.hpp"
#include <records/codec.hpp>

namespace shell::bridge {
namespace {

// A switch: false when absent, else it must be a boolean.
std::expected<bool, std::string> flag(const records::Object& options, std::string_view key) {
  const auto* v = member(options, key);
  if (!v) return false;
  auto read = records::from_value<bool>(*v);
  if (!read) return std::unexpected(read.error().message());
  return *read;
}

// Drops what it cannot use instead of failing: an entry that is not an object is skipped, and so
// is an extension that is not a text. A filter left with no extensions is still kept. For example,
// {"name":"Images","extensions":["png",3]} gives the filter Images with png alone.
std::vector<FileFilter> filters_of(const records::Object& options) {
  std::vector<FileFilter> filters;
  const auto* list = member(options, "filters");
  if (!list || !list->is_array()) return filters;
  for (const auto& f : list->as_array()) {
    if (!f.is_object()) continue;
    FileFilter filter;
    filter.name = text_member(f.as_object(), "name").value_or("");
    if (const auto* extensions = f.find("extensions"); extensions && extensions->is_array())
      for (const auto& e : extensions->as_array())
        if (e.is_string()) filter.extensions.push_back(e.as_string());
    filters.push_back(std::move(filter));
  }
  return filters;
}

// The chosen path, or all of them when several may be chosen; null when
// cancelled. A path that is not UTF-8 cannot reach the page.
CommandReply chosen_paths(const std::optional<std::vector<std::string>>& paths, bool multiple) {
  // An empty list counts as cancelled too, which also keeps front() below valid.
  if (!paths || paths->empty()) return CommandReply::result("null");
  records::Writer w;
  // The shape follows the request, not the number of paths: with `multiple` a single choice is
  // still an array, without it the first path goes out as a bare text.
  if (multiple) {
    w.begin_array();
    for (const auto& p : *paths) w.path(std::filesystem::path(p));
    w.end_array();
  } else {
    w.path(std::filesystem::path(paths->front()));
  }
  // A path the writer could not take shows up here as a failed finish, so one such path turns the
  // whole answer into an error.
  auto text = std::move(w).finish();
  return text ? CommandReply::result(std::move(*text)) : CommandReply::error_text(text.error().message());
}

// A word it does not know reads as info.
MessageKind kind_of(std::string_view word) {
  if (word == "warning") return MessageKind::warning;
  if (word == "error") return MessageKind::error;
  return MessageKind::info;
}

// buttons: "Ok", "OkCancel", {"OkCustom": ok} or {"OkCancelCustom": [ok, cancel]}.
void read_buttons(const records::Object& args, MessageDialogOptions& options) {
  const auto* buttons = member(args, "buttons");
  if (!buttons) return;
  // "Ok", like any other text, leaves both labels as MessageDialogOptions sets them.
  if (buttons->is_string() && buttons->as_string() == "OkCancel") {
    options.cancel_label = "Cancel";
    return;
  }
  if (!buttons->is_object()) return;
  // The size and both types are checked before the elements are read; a malformed pair falls
  // through to OkCustom. {"OkCancelCustom":["Save","Back"]} sets ok_label to Save and cancel_label
  // to Back.
  if (const auto* pair = buttons->find("OkCancelCustom"); pair && pair->is_array() && pair->as_array().size() == 2 &&
                                                          pair->as_array()[0].is_string() &&
                                                          pair->as_array()[1].is_string()) {
    options.ok_label = pair->as_array()[0].as_string();
    options.cancel_label = pair->as_array()[1].as_string();
  } else if (auto ok = text_member(buttons->as_object(), "OkCustom")) {
    options.ok_label = std::move(*ok);
  }
}

void dialog_open(const PluginCall& call) {
  // Stands in for options that are absent or not an object. Every lookup in it misses, so both
  // switches come out false and there are no filters.
  static const records::Object none;
  const auto* given = object_member(call.args, "options");
  const records::Object& o = given ? *given : none;
  FileDialogOptions options;
  auto directory = flag(o, "directory");
  if (!directory) return call.fail_arg("open", "options", directory.error());
  auto multiple = flag(o, "multiple");
  if (!multiple) return call.fail_arg("open", "options", multiple.error());
  options.directory = *directory;
  options.multiple = *multiple;
  options.title = text_member(o, "title").value_or("");
  options.default_path = text_member(o, "defaultPath");
  options.filters = filters_of(o);
  // `many` is copied out because `options` is moved away in the same call, and the answer must
  // still match what was asked for.
  call.shell.open_dialog(std::move(options), [later = call.reply_later, many = *multiple](auto paths) {
    later(chosen_paths(paths, many));
  });
}

void dialog_message(const PluginCall& call) {
  MessageDialogOptions options;
  options.message = text_member(call.args, "message").value_or("");
  options.title = text_member(call.args, "title").value_or("");
  options.kind = kind_of(text_member(call.args, "kind").value_or("info"));
  read_buttons(call.args, options);
  call.shell.message_dialog(std::move(options), [later = call.reply_later](std::string chosen) {
    // The reply is embedded as JSON text, so the chosen label has to be quoted first; a bare word
    // would not parse.
    later(CommandReply::result(json_quote(chosen)));
  });
}

constexpr PluginArg kOpen[] = {{"options", true, shapes::json}};
constexpr PluginArg kMessage[] = {{"message", false, shapes::text},
                                  {"title", true, shapes::text},
                                  {"kind", true, shapes::text},
                                  {"buttons", true, shapes::json}};

constexpr PluginCommand kDialogCommands[] = {
    {"dialog|open", dialog_open, kOpen, shapes::chosen_paths},
    {"dialog|message", dialog_message, kMessage, shapes::text},
};

}  // namespace

std::span<const PluginCommand> dialog_commands() { return kDialogCommands; }

}  // namespace shell::bridge
