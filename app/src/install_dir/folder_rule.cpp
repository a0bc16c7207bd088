/*
 * Checks a folder against the protected folders and the folders of other games, and puts a refusal
 * into words. conflict_of reports the first clash it meets, and conflict_text reads the other game
 * through the pointer in that result, so the list of occupants must stay alive and unchanged
 * between the two calls.
 */
#include "install_dir/folder_rule.hpp"

#include <fmt/format.h>

#include "install_dir/folder_forms.hpp"
#include "install_dir/removal.hpp"
#include "orvane-launcher-core/protected_folders.hpp"
#include "records/utf8.hpp"

namespace orvane::install_dir {

namespace fs = std::filesystem;
namespace protected_folders = orvane_launcher_core::protected_folders;

namespace {

std::string other_name(const Occupant& o) { return o.name.empty() ? o.id : o.name; }

// Has to match the ending removal_aside gives a folder: conflict_of skips the aside comparison for
// paths without it.
constexpr std::string_view aside_suffix = ".kxremoving";

}  // namespace

// Forms stored with the occupant win, even if the disk has changed since the list was made.
Forms forms_of(const Occupant& o) { return o.forms ? *o.forms : registered_forms(o.folder); }

namespace {}  // namespace

// For display only: two different paths with invalid bytes can give the same text.
std::string display_path(const fs::path& path) { return records::utf8_lossy(path.native()); }

Conflict conflict_of(const fs::path& folder, const std::vector<Occupant>& others) {
  if (!folder.is_absolute()) return {Clash::protected_folder};
  const Forms mine = forms_now(folder);
  if (protected_folders::Kept().held_by(mine.written, mine.resolved)) return {Clash::protected_folder};
  // Only a folder named with the aside's mark can lie in an aside (one that
  // is a link is refused when the removal finds it).
  const bool marked =
      mine.written.find(aside_suffix) != std::string::npos || mine.resolved.find(aside_suffix) != std::string::npos;
  for (const auto& o : others) {
    const Forms theirs = forms_of(o);
    const bool in = within(mine, theirs);
    const bool holds = within(theirs, mine);
    // Equal folders lie within each other, so both tests hold. With /g/a/b against /g/a only the
    // first does, giving inside; the other way round gives holds.
    if (in && holds) return {Clash::same, &o};
    if (in) return {Clash::inside, &o};
    if (holds) return {Clash::holds, &o};
    // Where its removal sets the folder aside: whatever is there goes then.
    if (marked && within(mine, registered_forms(removal_aside(o.folder)))) return {Clash::aside, &o};
  }
  return {};
}

// Clash::none gives an empty string. The four clashes with a game need `other` set, and `use`
// changes the words only for a protected folder.
std::string conflict_text(const fs::path& folder, const Conflict& c, Use use) {
  const std::string f = display_path(folder);
  switch (c.clash) {
    case Clash::none: break;
    case Clash::protected_folder:
      if (use == Use::remove)
        return fmt::format("Could not remove {}: {}", f, orvane_launcher_core::protected_folders::refusal_text);
      return fmt::format("{} cannot be a game's folder: it is or holds a system, home or launcher folder", f);
    case Clash::same: return fmt::format("{} is already the folder of {}", f, other_name(*c.other));
    case Clash::inside:
      return fmt::format("{} lies inside the folder of {} ({})", f, other_name(*c.other),
                         display_path(c.other->folder));
    case Clash::holds:
      return fmt::format("{} holds the folder of {} ({})", f, other_name(*c.other), display_path(c.other->folder));
    case Clash::aside:
      return fmt::format("{} lies in {}, where the folder of {} goes while it is removed", f,
                         display_path(removal_aside(c.other->folder)), other_name(*c.other));
  }
  return {};
}

}  // namespace orvane::install_dir
