// Exec lines as the desktop's own launchers read them: a handler of a URL
// scheme registered with the entry we write, reached through `gio open` and
// through `xdg-open` on a desktop it does not recognise (which opens links
// only with a display: the test runs under Xvfb).
#include "shell/desktop_entry.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test_support::read_file;

// The handler runs detached from the opener and renames its output into
// place: wait for it. The limit only keeps a broken handler from hanging.
std::string wait_for(const fs::path& p) {
  for (int i = 0; i < 300 && !fs::exists(p); ++i) std::this_thread::sleep_for(100ms);
  return read_file(p);
}

}  // namespace

TEST(DesktopEntry, ExecArgumentsQuoteOnlyWhatNeedsIt) {
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"/opt/orvane/orvane-launcher", "/opt/orvane/orvane-launcher"},
      {"/opt/a+b=c,d@e.f/launcher", "/opt/a+b=c,d@e.f/launcher"},
      {"/opt/100%/launcher", "/opt/100%%/launcher"},
      {"/home/a b/launcher", "\"/home/a b/launcher\""},
      {"/x/it's", "\"/x/it's\""},
      {"/x/$HOME\"`\\y", "\"/x/\\$HOME\\\"\\`\\\\y\""},
      {"/x/~;&|<>*?#()", "\"/x/~;&|<>*?#()\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::desktop_exec_argument(c.arg), c.want) << c.arg;
  // The line is a string value too: its backslashes are doubled once more.
  EXPECT_EQ(shell::desktop_exec_value({"/x/a\\b"}, "%u"), "\"/x/a\\\\\\\\b\" %u");
  EXPECT_EQ(shell::desktop_exec_value({"/opt/l", "k-launcher://launch/g 1"}), "/opt/l \"k-launcher://launch/g 1\"");
  EXPECT_EQ(shell::desktop_string_value("a\\b\nc"), "a\\\\b\\nc");
}

TEST(DesktopEntry, SchemeHandlerIsReachedThroughGioAndXdgOpen) {
  test_support::TempEnv env;
  env.set("XDG_CURRENT_DESKTOP", std::nullopt);
  env.set("DESKTOP_SESSION", std::nullopt);
  env.set("KDE_FULL_SESSION", std::nullopt);
  env.set("GNOME_DESKTOP_SESSION_ID", std::nullopt);
  const fs::path apps = env.home() / ".local/share/applications";
  fs::create_directories(apps);
  fs::create_directories(env.home() / ".config");
  std::ofstream(env.home() / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/k-test=k-test.desktop\n";

  // xdg-open's generic mode takes the Exec line's first word as it stands, so
  // it reaches only a path that needs no quotes.
  struct Case {
    std::string folder;
    bool xdg_open;
  } cases[] = {
      {"plain", true},
      {"with space", false},
      {"quote\"dollar$back\\tick`", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dir = env.root() / "programs" / c.folder;
    fs::create_directories(dir);
    const fs::path handler = dir / "handler";
    const fs::path out = env.root() / "out";
    {
      std::ofstream script(handler);
      script << "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"$HANDLER_OUT.tmp\" && mv \"$HANDLER_OUT.tmp\" \"$HANDLER_OUT\"\n";
    }
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(apps / "k-test.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test\nExec=" << shell::desktop_exec_value({handler.string()}, "%u")
        << "\nNoDisplay=true\nMimeType=x-scheme-handler/k-test;\n";

    std::vector<std::vector<std::string>> openers = {{"gio", "open"}};
    if (c.xdg_open) openers.push_back({"xdg-open"});
    for (auto argv : openers) {
      const std::string link = "k-test://auth?code=c" + std::to_string(++n) + "&state=s";
      fs::remove(out);
      env.set("HANDLER_OUT", out.string());
      argv.push_back(link);
      auto r = test_support::run_command(argv);
      EXPECT_EQ(r.exit_code, 0) << argv[0] << " for " << c.folder << ": " << r.err;
      EXPECT_EQ(wait_for(out), link + "\n") << argv[0] << " for " << c.folder;
    }
  }
}
