// The Accelerator's preferences, status and sweeps against a real package
// manager home, real Unity project folders and an installed stand-in (a
// program folder and a data folder with unity-accelerator.cfg).
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "accelerator/background.hpp"
#include "accelerator/parts.hpp"
#include "accelerator/prefs.hpp"
#include "accelerator/status.hpp"
#include "accelerator/sweep.hpp"
#include "kpm/tests/kpm_fixture.hpp"
#include "records/records.hpp"
#include "runtime/clock.hpp"
#include "test-support/http_server.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace acc = orvane::accelerator;

constexpr std::string_view editor_settings_file = "ProjectSettings/EditorSettings.asset";

// Fixture shared by the tests below. The two folder paths hang off env, which the base class
// supplies, and nothing exists in them until install_stand_in runs. The agent is a real local HTTP
// server, so its request count shows whether a status call went over the network.
struct AcceleratorSweep : KpmFixture {
  fs::path install = env.root() / "accel-bin";
  fs::path storage = env.root() / "accel-data";
  test_support::HttpServer agent;
  acc::AcceleratorParts accelerator = acc::AcceleratorParts::real();

  AcceleratorSweep() {
    // Keeps anything looked up through ProgramData inside the test's own root rather than on the
    // real machine.
    env.set("ProgramData", (env.root() / "ProgramData").string());
    agent.route("GET", "/metrics", [](const test_support::HttpRequest&) {
      return test_support::HttpResponse::text("uta_agent_protobuf_cache_hits 5\nuta_agent_protobuf_cache_misses 2\n");
    });
  }

  // The Accelerator's program and its configuration naming the agent's port.
  void install_stand_in() {
    test_support::write_file(install / "unity-accelerator", "#!/bin/sh\necho 'Unity Accelerator v1.5.137'\n");
    fs::permissions(install / "unity-accelerator", fs::perms::owner_all);
    // Doubled braces come out of fmt as single ones. HttpPort is the agent's actual port, which
    // metrics and the dashboard address depend on, while ProtobufPort is a fixed 10090 that only
    // shows up in the expected endpoint.
    test_support::write_file(storage / "unity-accelerator.cfg",
                             fmt::format(R"({{"HttpPort":{},"ProtobufPort":10090}})", agent.port()));
  }
  // Yields bare JSON members without surrounding braces, so a caller can join more members before
  // or after them with a comma. to_text adds the quotes and escapes the paths.
  std::string folders() const {
    return fmt::format(R"("installDir":{},"storageDir":{})", records::to_text(install.string()).value(),
                       records::to_text(storage.string()).value());
  }
  // Replaces the whole config file. The accelerator text is pasted between braces as it is, so it
  // must be a list of JSON members; an empty string gives an empty section.
  void write_section(std::string_view accelerator, const std::vector<std::string>& projects) {
    std::string list;
    for (const auto& p : projects) list += (list.empty() ? "" : ",") + records::to_text(p).value();
    write_config(fmt::format(R"({{"launcher":{{"projects":[{}],"accelerator":{{{}}}}}}})", list, accelerator));
  }
  // Reads the file afresh on each call, so it sees what the code under test saved. The config must
  // already hold launcher.accelerator, because both lookups are dereferenced directly.
  records::Value section() {
    auto v = records::parse(read_config());
    return v ? *v->find("launcher")->find("accelerator") : records::Value();
  }
  std::vector<std::string> linked_keys() {
    std::vector<std::string> keys;
    // The copy has to outlive the loop, since linked points into it. Without a linked member the
    // result is an empty list.
    const records::Value s = section();
    if (const records::Value* linked = s.find("linked")) {
      for (const auto& member : linked->as_object().members()) keys.push_back(member.key);
    }
    return keys;
  }
};

TEST_F(AcceleratorSweep, StatusOfDefaultsLightAndFull) {
  write_config(R"({"launcher":{"projects":[]}})");
  // The second argument asks for the light status. With nothing configured the preferences come
  // back as their defaults, and neither an endpoint nor a dashboard address is made up.
  auto light = run(acc::status(*rt, true, accelerator));
  ASSERT_TRUE(light) << light.error();
  EXPECT_EQ(records::to_text(light->prefs).value(),
            R"({"enabled":false,"perProjectNamespaces":false,"importResultCaching":true})");
  EXPECT_FALSE(light->installed);
  EXPECT_FALSE(light->running);
  EXPECT_FALSE(light->dashboard_url);
  EXPECT_FALSE(light->endpoint);
  EXPECT_EQ(light->release.file_name, "unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run");

  install_stand_in();
  write_section(folders(), {});
  auto quick = run(acc::status(*rt, true, accelerator));
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_TRUE(quick->installed);
  EXPECT_EQ(quick->endpoint, "127.0.0.1:10090");
  EXPECT_FALSE(quick->metrics);
  EXPECT_FALSE(quick->version);
  EXPECT_FALSE(quick->storage);
  // The light status finds the install and its endpoint from disk alone: metrics, version and
  // storage stay empty and the agent is not contacted.
  EXPECT_EQ(agent.request_count(), 0u);

  auto full = run(acc::status(*rt, false, accelerator));
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(full->metrics);
  EXPECT_EQ(full->metrics->hits, 5u);
  EXPECT_EQ(full->metrics->misses, 2u);
  EXPECT_EQ(full->version, "1.5.137");
  EXPECT_TRUE(full->storage);
  EXPECT_EQ(full->dashboard_url, fmt::format("http://127.0.0.1:{}/dashboard", agent.port()));
  ASSERT_EQ(agent.request_count(), 1u);
  EXPECT_EQ(agent.requests()[0].header("User-Agent"), "kpm/1.0.2");

  // A remote endpoint never asks the local agent.
  write_section(folders() + R"(,"endpoint":"127.0.0.1:9")", {});
  auto remote = run(acc::status(*rt, false, accelerator));
  ASSERT_TRUE(remote);
  EXPECT_FALSE(remote->local);
  EXPECT_FALSE(remote->metrics);
  EXPECT_EQ(agent.request_count(), 1u);
}

TEST_F(AcceleratorSweep, PreferenceChecksStoreNothing) {
  write_config(R"({"launcher":{"accelerator":{"endpoint":"old:1"}}})");
  const std::string before = read_config();
  // 65536 is one past the highest port. The folder message quotes the trimmed value, so " cache "
  // is reported as cache. The last case pairs a good storageDir with a bad installDir, to show
  // that one refusal keeps the valid field from being stored too.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"endpoint":"host:65536"})", "the endpoint is host:port, such as 192.168.1.20:10080"},
      {R"({"endpoint":"host:"})", "the endpoint is host:port, such as 192.168.1.20:10080"},
      {R"({"storageDir":" cache "})", "cache is not an absolute folder path"},
      {R"({"storageDir":"/ok","installDir":"rel"})", "rel is not an absolute folder path"},
  };
  for (const auto& [update, text] : refused) {
    auto applied =
        acc::apply_prefs(config_lock(), records::from_text<boundary::accelerator::PrefsUpdate>(update).value());
    ASSERT_FALSE(applied) << update;
    EXPECT_EQ(applied.error(), text);
    EXPECT_EQ(read_config(), before);
  }
  ASSERT_TRUE(acc::apply_prefs(config_lock(), records::from_text<boundary::accelerator::PrefsUpdate>(
                                                  R"({"endpoint":" h:+080 ","storageDir":"/srv/c"})")
                                                  .value()));
  // The endpoint is stored in normal form: outer blanks trimmed and the port rewritten as a plain
  // number, so " h:+080 " becomes h:80.
  EXPECT_EQ(records::to_text(*section().find("endpoint")).value(), R"("h:80")");
  ASSERT_TRUE(acc::apply_prefs(
      config_lock(),
      records::from_text<boundary::accelerator::PrefsUpdate>(R"({"endpoint":"  ","storageDir":""})").value()));
  // A blank or empty value clears a preference by removing its key, not by storing an empty
  // string.
  EXPECT_EQ(section().find("endpoint"), nullptr);
  EXPECT_EQ(section().find("storageDir"), nullptr);
}

TEST_F(AcceleratorSweep, StartupSweepLinksEveryKnownProjectOnce) {
  install_stand_in();
  test_support::UnityProject a(env.root() / "projects" / "A");
  test_support::UnityProject b(env.root() / "projects" / "B");
  a.editor_version("2022.3.10f1").editor_settings();
  b.editor_settings();
  write_section(R"("enabled":true,)" + folders(), {a.path().string(), b.path().string()});

  runtime::ManualClock clock;
  // block_on occupies this thread until the task ends, so a second thread moves the clock. It
  // waits for the task to be asleep first; advancing earlier would leave the later sleep with
  // nothing to wake it.
  auto sweep_after_start = [&] {
    std::thread advance([&] {
      clock.wait_for_sleepers(1);
      clock.advance(acc::startup_sweep_delay);
    });
    rt->block_on(acc::startup_sweep_task(state->events(), *rt, clock, config_lock()));
    advance.join();
  };
  sweep_after_start();
  EXPECT_EQ(events("accelerator-changed").size(), 1u);
  EXPECT_NE(a.read(editor_settings_file).find("m_CacheServerEndpoint: 127.0.0.1:10090\n"), std::string::npos);
  // The namespace takes the major and minor parts of the editor version, so 2022.3.10f1 gives
  // orvane_2022.3. Project B has no version set and gets the bare prefix.
  EXPECT_NE(a.read(editor_settings_file).find("m_CacheServerNamespacePrefix: orvane_2022.3\n"), std::string::npos);
  EXPECT_NE(b.read(editor_settings_file).find("m_CacheServerNamespacePrefix: orvane\n"), std::string::npos);
  ASSERT_EQ(logs.find("accelerator: projects swept").size(), 1u);
  EXPECT_EQ(linked_keys().size(), 2u);

  sweep_after_start();
  EXPECT_EQ(events("accelerator-changed").size(), 2u);  // a successful sweep always tells the page
  // The second sweep finds both projects already linked, so it adds no further log entry.
  EXPECT_EQ(logs.find("accelerator: projects swept").size(), 1u);
}

TEST_F(AcceleratorSweep, SwitchingOffRestoresOnlyWhatStillPointsHere) {
  test_support::UnityProject mine(env.root() / "projects" / "Mine");
  test_support::UnityProject moved(env.root() / "projects" / "Moved");
  mine.editor_settings();
  moved.editor_settings();
  write_section(R"("enabled":true,"endpoint":"127.0.0.1:9")", {mine.path().string(), moved.path().string()});
  auto linked = acc::sweep_projects(config_lock(), std::nullopt);
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(linked->linked.size(), 2u);

  // The user points one project elsewhere by hand.
  std::string elsewhere = moved.read(editor_settings_file);
  elsewhere.replace(elsewhere.find("127.0.0.1:9"), 11, "10.0.0.1:9");
  moved.editor_settings(elsewhere);

  // Only the preference changes here; the projects are given back by the sweep that follows.
  ASSERT_TRUE(acc::apply_prefs(config_lock(),
                               records::from_text<boundary::accelerator::PrefsUpdate>(R"({"enabled":false})").value()));
  auto swept = acc::sweep_projects(config_lock(), std::nullopt);
  ASSERT_TRUE(swept) << swept.error();
  // The moved project is absent because its file was left alone, yet its link is forgotten as
  // well, as the empty key list below shows.
  EXPECT_EQ(swept->unlinked, (std::vector<std::string>{mine.path().string()}));
  EXPECT_EQ(mine.read(editor_settings_file), test_support::UnityProject::stock_editor_settings);
  EXPECT_EQ(moved.read(editor_settings_file), elsewhere);
  EXPECT_TRUE(linked_keys().empty());
}

}  // namespace
