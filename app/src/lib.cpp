#include "lib.hpp"

#include <cstdio>

#include "frontend/assets.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_window.hpp"

namespace orvane {

int run(std::vector<std::string> args) {
  // Until the full start-up sequence exists: the window with the page, the
  // tray and the close behaviour.
  auto app = shell::create_gtk_shell(shell::build_app_context(frontend::embedded_assets()), args);
  if (!app) {
    std::fprintf(stderr, "error while running Orvane launcher: %s\n", app.error().c_str());
    return 101;
  }
  shell::Shell& shell = **app;
  if (auto r = shell::build_tray_and_hook_main_window(shell); !r) {
    std::fprintf(stderr, "error while running Orvane launcher: %s\n", r.error().c_str());
    return 101;
  }
  shell.set_second_instance_handler([&shell](const std::vector<std::string>& a, const std::string& cwd) {
    shell::on_second_instance(shell, a, cwd, nullptr);
  });
  return shell.run();
}

}  // namespace orvane
