// Opens the launcher's window with the embedded page and writes a picture of
// the screen once the page has rendered:  shell-screenshot OUT.png
#include <cstdio>

#include <glib.h>

#include "frontend/assets.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_window.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shell-screenshot OUT.png\n");
    return 2;
  }
  std::string out = argv[1];
  shell::Shell* app_ptr = nullptr;
  shell::GtkShellHooks hooks;
  hooks.page_loaded = [&] {
    // Give the page's first commands and its render a moment to settle.
    g_timeout_add(
        1500,
        +[](gpointer p) -> gboolean {
          auto* pair = static_cast<std::pair<shell::Shell*, std::string>*>(p);
          auto r = shell::save_screen_png(pair->second);
          if (!r) std::fprintf(stderr, "screenshot: %s\n", r.error().c_str());
          pair->first->exit(r ? 0 : 1);
          delete pair;
          return G_SOURCE_REMOVE;
        },
        new std::pair<shell::Shell*, std::string>(app_ptr, out));
  };
  auto created = shell::create_gtk_shell(shell::build_app_context(frontend::embedded_assets()), {argv[0]}, hooks);
  if (!created) {
    std::fprintf(stderr, "screenshot: %s\n", created.error().c_str());
    return 1;
  }
  app_ptr = created->get();
  (void)shell::build_tray_and_hook_main_window(**created);
  return (*created)->run();
}
