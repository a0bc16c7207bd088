// The Steam library commands as the page calls them, through the back end
// without a window.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;

// A table of cases drives the one test: each case rewrites or removes registry.vdf under a
// temporary home, starts a fresh harness process, sends one command and compares the whole answer
// line. The cases share a Steam folder with a stub steam.sh that appends its arguments to a log.
// That log must still be missing after the last case, so even the restart_steam that answers "ok"
// ran no script.
void write(const stdfs::path& p, std::string_view bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A doubled brace is fmt's escape for a single one, so the result has plain VDF braces.
std::string registry(const stdfs::path& steam, std::string_view running_app = "0") {
  return fmt::format(
      "\"Registry\" {{ \"HKCU\" {{ \"Software\" {{ \"Valve\" {{ \"Steam\" {{ \"SteamPath\" \"{}\" "
      "\"RunningAppID\" \"{}\" }} }} }} }} }}",
      steam.string(), running_app);
}

// The comma belongs to the prefix: without it, id 1 would also match an answer to id 10.
bool is_answer_to(const std::string& line, int id) { return line.starts_with(fmt::format(R"({{"id":{},)", id)); }

TEST(SteamCommands, ThroughInvoke) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  const auto steam = env.root() / "Steam";
  const auto script_log = env.root() / "steam.sh.log";
  stdfs::create_directories(steam / "userdata/1001/config");
  write(steam / "steam.sh", "#!/bin/sh\necho \"$*\" >> '" + script_log.string() + "'\n");
  stdfs::permissions(steam / "steam.sh", stdfs::perms::owner_all);

  struct Case {
    std::string registry;
    std::string cmd;
    std::string answer;
  };
  const Case cases[] = {
      {"", "restart_steam", R"("err":"Steam isn't installed.")"},
      {registry(steam, "438100"), "restart_steam", R"("err":"Close SteamVR and any Steam games first.")"},
      {registry(steam), "steam_shortcut_status", R"("ok":{"pending":null,"restart_blocked":null})"},
      {registry(steam), "restart_steam", R"("ok":{"pending":null,"restart_blocked":null})"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // An empty registry text stands for no file at all, so the previous case's file has to go
    // before the next one is set up.
    stdfs::remove(env.home() / ".steam/registry.vdf", ec);
    if (!c.registry.empty()) write(env.home() / ".steam/registry.vdf", c.registry);
    test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
    invoke.send(R"({"id":1,"cmd":")" + c.cmd + R"("})");
    auto answer = invoke.wait_for([](const std::string& l) { return is_answer_to(l, 1); });
    ASSERT_TRUE(answer) << c.cmd;
    EXPECT_EQ(*answer, R"({"id":1,)" + c.answer + "}") << c.cmd << " " << c.registry;
    EXPECT_EQ(invoke.finish().exit_code, 0);
  }
  EXPECT_FALSE(stdfs::exists(script_log));
}

}  // namespace
