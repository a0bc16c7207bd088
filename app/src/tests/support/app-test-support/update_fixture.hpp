#pragma once
// The back end through orvane-invoke against a loopback service and CDN, as
// the install and update tests drive it: a signed-in user (a stored session),
// the settings file and a game's install folder prepared beforehand, then
// commands sent one after another.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_fixture.hpp"
#include "kdist-core/update/state.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/session.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/catalogue.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/publisher.hpp"
#include "test-support/temp_env.hpp"

namespace update_fixture {

inline constexpr std::string_view token = "ovs_update-test-token";

// install_updates' and check_for_updates' arguments for a game, as the
// page sends them.
inline std::string install_args(std::string_view game = "g", std::string_view name = "Tolmek") {
  return fmt::format(R"({{"gameId":"{}","displayName":"{}"}})", game, name);
}
inline std::string check_args(std::string_view game = "g", bool fresh = true) {
  return fmt::format(R"({{"gameId":"{}","fresh":{}}})", game, fresh);
}

// Where a game goes in the default library folder.
inline std::filesystem::path game_dir(std::string_view game_id) {
  return orvane_launcher_core::paths::app_install_dir(
      orvane_launcher_core::settings::Settings::defaults().default_install_dir, game_id);
}

// One harness process; commands are sent one at a time and their answers
// awaited, so each sees what the one before it did. Its end is checked as the
// conversation checks it: exit 0 once its input ends, no sanitizer report,
// unless the test asks for another end; destroyed unfinished, it is finished.
class Invoke {
 public:
  explicit Invoke(std::vector<std::string> args = {}) : conversation_(argv(std::move(args))) {}

  // The answer line's "ok" or "err" part as written: {"ok":...} or {"err":...}.
  std::string call(std::string_view cmd, std::string_view args = "{}") {
    const int id = ++last_id_;
    conversation_.send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args));
    const std::string prefix = fmt::format(R"({{"id":{},)", id);
    auto line = conversation_.wait_for([&](const std::string& l) { return l.starts_with(prefix); });
    if (!line) return "(no answer)";
    return "{" + line->substr(prefix.size());
  }
  void send(const std::string& line) { conversation_.send(line); }
  template <class Pred>
  std::optional<std::string> wait_for(Pred pred) {
    return conversation_.wait_for(pred);
  }
  bool wait_for_log(std::string_view text) { return conversation_.wait_for_error_text(text); }

  // Ends the run: every output line (answers and events) and the log.
  struct Result {
    int exit_code = -1;
    std::vector<std::string> lines;
    std::string log;
    // The payloads of the events of that name, in order.
    std::vector<std::string> events(std::string_view name) const {
      std::vector<std::string> out;
      const std::string prefix = fmt::format(R"({{"event":"{}","payload":)", name);
      for (const auto& l : lines)
        if (l.starts_with(prefix)) out.push_back(l.substr(prefix.size(), l.size() - prefix.size() - 1));
      return out;
    }
  };
  Result finish() {
    auto r = conversation_.finish();
    return {r.exit_code, conversation_.lines(), r.err};
  }
  // Kills it at once, as a crash or a power cut would; the kill is then its expected end.
  Result kill() {
    auto r = conversation_.kill();
    return {r.exit_code, conversation_.lines(), r.err};
  }
  void expect_end(const test_support::ExpectedEnd& expected) { conversation_.expect_end(expected); }

 private:
  static std::vector<std::string> argv(std::vector<std::string> args) {
    args.insert(args.begin(), test_support::program_path("orvane-invoke"));
    return args;
  }
  test_support::Conversation conversation_;
  int last_id_ = 0;
};

// A temporary machine with the service and the CDN on loopback.
struct UpdateFixture : invoke_fixture::ServiceMachine {
  test_support::FakeCdn cdn;

  UpdateFixture() {
    env.set("ORVANE_LOG", std::nullopt);
    orvane_launcher_core::session::set_api_base_url(svc.base_url());
    svc.reply_graphql("RegisterLauncherSession", R"({"data":{"identity":{"registerLauncherSession":true}}})");
  }

  // The user is signed in when the harness starts.
  void sign_in() {
    orvane_launcher_core::session::Session s;
    s.schema = orvane_launcher_core::session::current_schema;
    s.token = std::string(token);
    s.user_handle = "ada";
    ASSERT_TRUE(orvane_launcher_core::session::save(s));
  }

  static std::filesystem::path game_dir(std::string_view game_id) { return update_fixture::game_dir(game_id); }

  // Starts from the defaults, changed by `edit`, and writes settings.json.
  template <class Edit>
  static void write_settings(Edit edit) {
    auto s = orvane_launcher_core::settings::Settings::defaults();
    edit(s);
    ASSERT_TRUE(orvane_launcher_core::settings::save(s));
  }
  static orvane_launcher_core::settings::Settings read_settings() {
    auto read = orvane_launcher_core::settings::read_file(orvane_launcher_core::paths::settings_path());
    auto* s = std::get_if<orvane_launcher_core::settings::Settings>(&read);
    return s ? *s : orvane_launcher_core::settings::Settings{};
  }

  // Records `version` in the game's folder with these depots' files as installed.
  static void record_installed(std::string_view game_id, std::string version,
                               const std::vector<const test_support::Depot*>& depots) {
    kdist_core::update::InstallState st;
    st.version = std::move(version);
    st.game_id = std::string(game_id);
    st.branch = "main";
    for (const auto* d : depots) {
      kdist_core::update::InstalledDepot rec{d->id, 0, {}};
      for (const auto& f : d->manifest.files) {
        rec.install_size_bytes += f.size;
        rec.files.emplace(f.path, f.root_hash);
      }
      st.installed_depots.push_back(std::move(rec));
    }
    const kdist_core::update::Updater updater(game_dir(game_id), kdist_core::Platform::Windows);
    std::filesystem::create_directories(updater.install_dir());
    ASSERT_TRUE(kdist_core::update::write_install_state(updater, st));
  }

  // The service offers `version` of game "g" on "main" with these depots.
  void offer(std::string version, std::vector<kdist_core::DepotEntry> depots) {
    test_support::serve_version_manifest(
        svc, test_support::version_manifest("g", "main", std::move(version), std::move(depots), cdn.base_url()));
  }
  // The same with one depot, published to the CDN as it is now.
  void offer(std::string version, test_support::Depot& depot) { offer(std::move(version), {depot.publish(cdn)}); }
  // The chunks of the depot's first file come `bytes` at a time, slowly
  // enough that an install is still downloading when the test acts.
  void trickle(const test_support::Depot& depot, std::size_t bytes = 64,
               std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    test_support::FakeCdn::Reply slow;
    slow.trickle_chunk = bytes;
    slow.trickle_interval = every;
    for (const auto& c : depot.manifest.files[0].chunks)
      cdn.always(test_support::FakeCdn::chunk_path(depot.id, c.text()), slow);
  }

  // GET requests the service saw on the manifest route.
  std::vector<test_support::HttpRequest> manifest_requests() const {
    std::vector<test_support::HttpRequest> out;
    for (auto& r : svc.requests())
      if (r.method == "GET" && r.path.starts_with("/v1/client/manifest/")) out.push_back(r);
    return out;
  }
};

}  // namespace update_fixture
