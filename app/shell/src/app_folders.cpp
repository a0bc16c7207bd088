/*
 * Lists the application's own folders under the user's data, config and cache homes, leaving out a
 * home the platform cannot name. An empty identifier gives an empty list, since joining it would
 * yield the shared homes themselves.
 */
#include "shell/app_folders.hpp"

#include "platform/known_folders.hpp"
#include "shell/shell.hpp"

namespace shell {

std::vector<std::filesystem::path> app_folders(const Shell& shell) {
  const std::string& id = shell.context().identity.identifier;
  if (id.empty()) return {};
  std::vector<std::filesystem::path> out;
  const auto data = platform::known_folder(platform::KnownFolder::DataHome);
  if (data) out.push_back(*data / id);
  if (auto config = platform::known_folder(platform::KnownFolder::ConfigHome)) out.push_back(*config / id);
  if (auto cache = platform::known_folder(platform::KnownFolder::CacheHome)) out.push_back(*cache / id);
  if (data) out.push_back(*data / id / "logs");
  return out;
}

}  // namespace shell
