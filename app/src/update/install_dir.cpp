#include "update/install_dir.hpp"

#include "app_state.hpp"
#include "orvane-launcher-core/paths.hpp"

namespace orvane::update {

boost::asio::awaitable<std::filesystem::path> install_dir_for(const AppState& state, std::string app_id) {
  {
    auto installed = co_await state.installed->lock();
    if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end()) {
      co_return it->second.install_dir;
    }
  }
  auto settings = co_await state.settings->lock();
  co_return orvane_launcher_core::paths::app_install_dir(settings->default_install_dir, app_id);
}

}  // namespace orvane::update
