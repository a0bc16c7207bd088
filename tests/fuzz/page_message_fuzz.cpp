// links: orvane_shell orvane_shell_test_assets records
// Feeds arbitrary messages to the shell's page bridge, exactly as the page's
// script posts them, from the main window and from a window of another
// label. Each message gets one answer, a JSON object of one member, "ok"
// or "err"; the application's side sees only its own command names, with
// an arguments object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/records.hpp"
#include "shell/headless_shell.hpp"
#include "test_assets.hpp"

namespace {

const shell::AppContext& context() {
  static shell_test::TestAssets files({{"/index.html", {"text/html", "<!doctype html>"}}});
  static const shell::AppContext built = build_app_context(files.table());
  return built;
}

void check_answer(const std::string& reply) {
  auto parsed = records::parse(reply);
  if (!parsed || !parsed->is_object() || parsed->as_object().size() != 1) std::abort();
  if (!parsed->find("ok") && !parsed->find("err")) std::abort();
}

}  // namespace

// The shell writes desktop files (autostart) under HOME: a folder of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/page-message-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("HOME", folder, 1);
  setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  for (const char* window : {"main", "other"}) {
    shell::HeadlessShell app(context(), {"/usr/bin/orvane-launcher"});
    app.set_command_handler([](shell::CommandRequest req, shell::Responder r) {
      if (req.name.starts_with("plugin:")) std::abort();
      auto args = records::parse(req.args_json);
      if (!args || !args->is_object()) std::abort();
      if (req.name != "echo") return false;
      r.ok(req.args_json);
      return true;
    });
    check_answer(app.page_message_sync(window, message));
  }
  return 0;
}
