#include "install_dir/folder_rule.hpp"

#include <system_error>

#include <fmt/format.h>

#include "orvane-launcher-core/project_delete.hpp"
#include "orvane-launcher-core/protected_folders.hpp"
#include "records/utf8.hpp"

namespace orvane::install_dir {

namespace fs = std::filesystem;
using orvane_launcher_core::project_delete::is_same_or_inside;

namespace {

// The folder as written and as its links resolve (the part that exists).
struct Spellings {
  fs::path written;
  std::optional<fs::path> resolved;
};

Spellings spellings(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return {p, ec ? std::nullopt : std::optional<fs::path>(std::move(r))};
}

// a lies in (or is) b in either spelling.
bool within(const Spellings& a, const Spellings& b) {
  if (is_same_or_inside(a.written, b.written)) return true;
  return a.resolved && b.resolved && is_same_or_inside(*a.resolved, *b.resolved);
}

std::string other_name(const Occupant& o) { return o.name.empty() ? o.id : o.name; }

}  // namespace

std::string display_path(const fs::path& path) { return records::utf8_lossy(path.native()); }

Conflict conflict_of(const fs::path& folder, const std::vector<Occupant>& others) {
  if (orvane_launcher_core::protected_folders::holds_protected_folder(folder)) return {Clash::protected_folder};
  const Spellings mine = spellings(folder);
  for (const auto& o : others) {
    const Spellings theirs = spellings(o.folder);
    const bool in = within(mine, theirs);
    const bool holds = within(theirs, mine);
    if (in && holds) return {Clash::same, &o};
    if (in) return {Clash::inside, &o};
    if (holds) return {Clash::holds, &o};
  }
  return {};
}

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
  }
  return {};
}

}  // namespace orvane::install_dir
