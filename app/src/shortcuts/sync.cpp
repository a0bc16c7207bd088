#include "shortcuts/sync.hpp"

#include <unistd.h>

#include <optional>
#include <set>
#include <system_error>
#include <variant>

#include "logging/logging.hpp"
#include "platform/atomic_write.hpp"
#include "platform/path_key.hpp"
#include "shortcuts/folders.hpp"
#include "shortcuts/shortcut_file.hpp"
#include "steamvr/shortcut/library.hpp"

namespace fs = std::filesystem;
namespace settings = orvane_launcher_core::settings;

namespace orvane::shortcuts {

namespace {

using settings::ShortcutChoice;
using settings::ShortcutDeleted;
using settings::ShortcutPlaced;
using settings::ShortcutUnplaced;

ShortcutChoice& member(settings::GameShortcuts& game, Kind kind) {
  return kind == Kind::desktop ? game.desktop : game.start_menu;
}

bool switched_on(const settings::Settings& s, Kind kind) {
  return kind == Kind::desktop ? s.desktop_shortcuts : s.start_menu_shortcuts;
}

std::optional<fs::path> placed_path(const ShortcutChoice& choice) {
  if (const auto* placed = std::get_if<ShortcutPlaced>(&choice)) return placed->path;
  return std::nullopt;
}

std::string write_error(const platform::AtomicWriteError& e) { return e.cause.message(); }

// The kind is switched on.
void place(ShortcutChoice& choice, const fs::path& target, const std::string& link, const std::string& content) {
  if (std::holds_alternative<ShortcutDeleted>(choice)) return;
  const std::optional<fs::path> recorded = placed_path(choice);
  if (recorded && !is_ours(*recorded, link)) {
    LOG_INFO(log_target, "shortcuts: deleted or replaced by the user; not put back", {{"path", recorded->string()}});
    choice = ShortcutDeleted{};
    return;
  }
  if (something_at(target) && !is_ours(target, link)) {
    LOG_INFO(log_target, "shortcuts: the name is taken; left alone", {{"path", target.string()}});
    return;
  }
  // What to record if the write below fails: where our file then really is
  // (at the target after a move, nowhere once a failed move dropped it).
  ShortcutChoice if_unwritten = choice;
  if (recorded && platform::path_key(*recorded) != platform::path_key(target)) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::rename(*recorded, target, ec);
    if (ec) {
      const std::string error = ec.message();
      LOG_WARN(log_target, "shortcuts: could not move", {{"error", error}, {"from", recorded->string()}});
      delete_file(*recorded);
      if_unwritten = ShortcutUnplaced{};
    } else {
      if_unwritten = ShortcutPlaced{target};
    }
  }
  if (read_regular_file(target) != content) {
    platform::AtomicWriteOptions options;
    options.create_parent = true;
    options.mode = 0755;  // desktops start an entry on the desktop only when it is executable
    if (auto written = platform::atomic_write(target, content, options); !written) {
      const std::string error = write_error(written.error());
      LOG_WARN(log_target, "shortcuts: could not write", {{"error", error}, {"path", target.string()}});
      choice = std::move(if_unwritten);
      return;
    }
  }
  choice = ShortcutPlaced{target};
}

// The kind is switched off.
void withdraw(ShortcutChoice& choice, const fs::path& target, const std::string& link) {
  const std::optional<fs::path> recorded = placed_path(choice);
  if (recorded && is_ours(*recorded, link)) delete_file(*recorded);
  if (is_ours(target, link)) delete_file(target);
  if (recorded) choice = ShortcutUnplaced{};
}

// Games that left the registry take their own files and their entry along.
void forget_gone_games(std::map<std::string, settings::GameShortcuts>& recorded, const std::vector<Game>& games) {
  std::set<std::string_view> listed;
  for (const Game& g : games) listed.insert(g.id);
  for (auto it = recorded.begin(); it != recorded.end();) {
    if (listed.contains(it->first)) {
      ++it;
      continue;
    }
    const std::string link = launch_link(it->first);
    for (const ShortcutChoice* choice : {&it->second.desktop, &it->second.start_menu}) {
      if (auto path = placed_path(*choice); path && is_ours(*path, link)) delete_file(*path);
    }
    it = recorded.erase(it);
  }
}

}  // namespace

void sync(settings::Settings& s, const std::vector<Game>& games) {
  const std::vector<KindFolder> kinds = folders();
  if (kinds.empty()) return;
  auto recorded = std::move(s.game_shortcuts);
  s.game_shortcuts.clear();
  forget_gone_games(recorded, games);

  std::string launcher;
  if (auto own = steamvr::shortcut::own_executable()) launcher = own->string();
  for (const Game& game : games) {
    settings::GameShortcuts& entry = recorded[game.id];  // a new entry is unplaced twice
    const std::optional<std::string> name = file_name_for(game.display_name, game.id);
    if (!name) {
      LOG_INFO(log_target, "shortcuts: no usable file name; the game gets no shortcut", {{"game", game.id}});
      continue;
    }
    const std::string link = launch_link(game.id);
    std::optional<std::string> content;
    for (const auto& [kind, folder] : kinds) {
      const fs::path target = folder / *name;
      ShortcutChoice& choice = member(entry, kind);
      if (!switched_on(s, kind))
        withdraw(choice, target, link);
      else {
        if (!content) content = file_content(game.display_name, link, launcher);
        place(choice, target, link, *content);
      }
      // An earlier version's Internet Shortcut beside it goes (a recorded one
      // was moved over to the new name above).
      if (const fs::path legacy = folder / legacy_file_name(*name); is_ours(legacy, link)) delete_file(legacy);
    }
  }
  s.game_shortcuts = std::move(recorded);

  // The menu folder goes when it is empty; rmdir leaves anything else alone.
  for (const auto& [kind, folder] : kinds)
    if (kind == Kind::start_menu) (void)::rmdir(folder.c_str());
}

}  // namespace orvane::shortcuts
