#pragma once
// The rule every game folder keeps: no two games share a folder, none lies
// inside another's (either way round, as the paths are written and as their
// links resolve), none lies where another's removal sets its folder aside
// ("<folder>.kxremoving"), and none is, or holds, a protected folder ("/",
// the home folder, the install root, the registry's folder, the user data
// folder).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install_dir/folder_forms.hpp"

namespace orvane::install_dir {

// A game that holds a folder: registered there, or with a job under way in it.
struct Occupant {
  std::string id;
  std::string name;
  std::filesystem::path folder;
  // The folder's forms when the list was made, so one command compares with
  // them without reading the disk again.
  std::optional<Forms> forms = std::nullopt;
};

enum class Clash { none, same, inside, holds, aside, protected_folder };

struct Conflict {
  Clash clash = Clash::none;
  const Occupant* other = nullptr;  // for same, inside, holds and aside; points into the list asked about
};

// The occupant's forms: those of its list, else the cached ones.
Forms forms_of(const Occupant& occupant);

// How `folder` stands against the other games' folders and the protected ones.
Conflict conflict_of(const std::filesystem::path& folder, const std::vector<Occupant>& others);

// What a road means to do with the folder, for the words of a refusal.
enum class Use { write, remove };

// What stands in the way, in words ("... is already the folder of Tolmek").
std::string conflict_text(const std::filesystem::path& folder, const Conflict& conflict, Use use = Use::write);

// The paths as text for a message or an answer, invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

}  // namespace orvane::install_dir
