// Linking Unity projects to the Accelerator: the preferences' endpoint and
// terms rules, project identity, the EditorSettings.asset line editor and the
// link and unlink steps on real project folders.
#include <filesystem>

#include <gtest/gtest.h>

#include "kpm-core/accelerator/editor_settings.hpp"
#include "kpm-core/accelerator/link.hpp"
#include "kpm-core/accelerator/metrics.hpp"
#include "kpm-core/accelerator/prefs.hpp"
#include "test-support/http_server.hpp"
#include "test-support/locked_folder.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace acc = kpm_core::accelerator;
namespace es = kpm_core::accelerator::editor_settings;

// Given relative to the project folder, because the tests both read it through the project and
// join it to the project path to build the expected error texts.
constexpr std::string_view settings_file = "ProjectSettings/EditorSettings.asset";

// An endpoint that reads comes back trimmed, without IPv6 brackets and with the port as a plain
// decimal; one that doesn't comes back as nullopt. For example " [::1]:+10080 " loses its blanks,
// its brackets and the plus sign and becomes "::1:10080", and "host:080" becomes "host:80". Ports
// run from 1 to 65535, so 0 and 65536 are both refused.
TEST(AcceleratorEndpoint, Normalisation) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {" [::1]:+10080 ", "::1:10080"},
      {"192.168.1.20:10080", "192.168.1.20:10080"},
      {"host:080", "host:80"},
      {"host:+080", "host:80"},
      {"host:65535", "host:65535"},
      {"host:65536", std::nullopt},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:-1", std::nullopt},
      {"host:++1", std::nullopt},
      {"host:1x", std::nullopt},
      {"host", std::nullopt},
      {":10080", std::nullopt},
      {"[]:10080", std::nullopt},
      {"a/b:10080", std::nullopt},
      {"a b:10080", std::nullopt},
      {"a\u00A0b:10080", std::nullopt},  // Unicode white space
      {"  ", std::nullopt},
  };
  // The input is printed with a failure, since the expected value is nullopt in many rows and
  // wouldn't tell them apart.
  for (const auto& [text, expected] : cases) EXPECT_EQ(acc::endpoint_of(text), expected) << text;
}

// The probe connects to a real loopback server, so it covers the numeric address, a name that
// needs a lookup, and the same leading plus sign that endpoint_of accepts.
TEST(AcceleratorEndpoint, RemoteProbe) {
  test_support::HttpServer listening;
  EXPECT_TRUE(acc::probe_endpoint("127.0.0.1:+" + std::to_string(listening.port()), std::chrono::milliseconds(800)));
  EXPECT_TRUE(acc::probe_endpoint("localhost:" + std::to_string(listening.port()), std::chrono::milliseconds(800)));
  // Ports that do not read are answered without a lookup or a connection.
  for (const char* endpoint : {"127.0.0.1:-1", "127.0.0.1:", "127.0.0.1:65536", "no-colon"}) {
    EXPECT_FALSE(acc::probe_endpoint(endpoint, std::chrono::milliseconds(800))) << endpoint;
  }
}

TEST(AcceleratorTerms, RecordOfTheRelease) {
  // The extra 999 milliseconds show that the time is cut to whole seconds: 09:30:00.999 is
  // recorded as 09:30:00Z and not rounded up to 09:30:01Z.
  const auto at = std::chrono::sys_days(std::chrono::year(2026) / 3 / 11) + std::chrono::hours(9) +
                  std::chrono::minutes(30) + std::chrono::milliseconds(999);
  const acc::TermsAcceptance terms = acc::terms_record(acc::release_version, at);
  EXPECT_EQ(terms.at, "2026-03-11T09:30:00Z");
  EXPECT_EQ(terms.version, "1.5.137");
  EXPECT_EQ(terms.terms, (std::vector<std::string>{"https://unity.com/legal/terms-of-service",
                                                   "https://unity.com/legal/terms-of-service/teams"}));
}

// Paths are compared by their cleaned-up spelling: doubled slashes, a "." part and a trailing
// slash make no difference, while upper and lower case do.
TEST(AcceleratorProjects, IdentityAndLinkedEntries) {
  EXPECT_TRUE(acc::same_project("/p/Game", "/p/Game/"));
  EXPECT_TRUE(acc::same_project("/p//Game/.", "/p/Game"));
  EXPECT_FALSE(acc::same_project("/p/Game", "/p/game"));
  EXPECT_FALSE(acc::same_project(R"(/p\Game)", "/p/Game"));  // a backslash is a name character here

  records::OrderedMap<acc::LinkedProject> linked;
  linked.insert_or_assign("/p/a", acc::LinkedProject{"e", "a", std::nullopt});
  // This key is stored with a trailing slash on purpose. Looking up "/p/b" must find it through
  // the same path rule, which plain key equality would miss.
  linked.insert_or_assign("/p/b/", acc::LinkedProject{"e", "b", acc::PreviousSettings{2, "x:1", "old", true}});
  linked.insert_or_assign("/p/c", acc::LinkedProject{"e", "c", std::nullopt});
  ASSERT_NE(acc::find_linked(linked, "/p/b"), nullptr);
  // The entry found carries the key as it was stored, not the spelling that was asked for.
  EXPECT_EQ(acc::find_linked(linked, "/p/b")->first, "/p/b/");
  EXPECT_EQ(acc::find_linked(linked, "/p/B"), nullptr);

  // Removal hands back the whole entry, so the caller still has the previous settings that an
  // unlink needs after the record is gone.
  auto taken = acc::remove_linked(linked, "/p//b");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->first, "/p/b/");
  EXPECT_EQ(taken->second.previous->namespace_prefix, "old");
  std::vector<std::string> keys;
  for (const auto& [key, value] : linked) keys.push_back(key);
  // The remaining entries keep their insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"/p/a", "/p/c"}));
  EXPECT_FALSE(acc::remove_linked(linked, "/p/b"));
}

// The flag picks the base of the prefix: true takes the project's name made safe, false the fixed
// "orvane". A known Unity version adds its major and minor parts, so 2022.3.10f1 gives "_2022.3"
// and a patch update keeps the same prefix.
TEST(AcceleratorNamespace, PrefixAndSafeNames) {
  const auto unity = kpm_core::semver::UnityVersion::parse("2022.3.10f1");
  EXPECT_EQ(acc::namespace_prefix(true, "My Project (old)!", std::nullopt), "My_Project_old");
  EXPECT_EQ(acc::namespace_prefix(true, "My Project (old)!", unity), "My_Project_old_2022.3");
  EXPECT_EQ(acc::namespace_prefix(false, "My Project (old)!", unity), "orvane_2022.3");
  EXPECT_EQ(acc::namespace_prefix(false, "x", std::nullopt), "orvane");

  const std::pair<std::string_view, std::string_view> names[] = {
      {"(#)!", "project"},
      {"", "project"},
      {"  lead", "lead"},
      {"a__b", "a__b"},
      {"Ärger-Spiel.v2", "rger-Spiel.v2"},
      {"a\u00E9\u00E9b", "a_b"},
      {"end_!", "end"},
  };
  for (const auto& [name, expected] : names) EXPECT_EQ(acc::namespace_for(name), expected) << name;
  // The result is cut to 64 characters. The 70 letters alone exceed that, so nothing of "!y"
  // shows.
  EXPECT_EQ(acc::namespace_for(std::string(70, 'x') + "!y"), std::string(64, 'x'));
}

TEST(EditorSettingsLines, FindingAKeysLine) {
  // The first lines are near misses that must not answer for m_CacheServerMode: a longer key with
  // 7, and a colon with no blank after it with 5. The tab-indented line is the match and gives 0.
  // A colon at the very end of a line also counts, as an empty value.
  const std::string text =
      "EditorSettings:\n"
      "  m_CacheServerModeX: 7\n"
      "  m_CacheServerMode:5\n"
      "\t m_CacheServerMode: 0\n"
      "  m_CacheServerEndpoint: 'host:1'\n"
      "  m_CacheServerNamespacePrefix: \"\n"
      "  m_CacheServerEnableTls:\n"
      "  m_CacheServerImportResultCachingEnabled: \"\"\r\n"
      "  m_Last: x\r";
  EXPECT_EQ(es::parse_line(text, "m_CacheServerMode"), "0");
  // A pair of quotes around the value is removed.
  EXPECT_EQ(es::parse_line(text, "m_CacheServerEndpoint"), "host:1");
  EXPECT_EQ(es::parse_line(text, "m_CacheServerNamespacePrefix"), "\"");  // one quote stays
  EXPECT_EQ(es::parse_line(text, "m_CacheServerEnableTls"), "");
  EXPECT_EQ(es::parse_line(text, "m_CacheServerImportResultCachingEnabled"), "");
  // A carriage return is dropped even at the end of the text, where no line feed follows it.
  EXPECT_EQ(es::parse_line(text, "m_Last"), "x");
  EXPECT_EQ(es::parse_line(text, "m_Missing"), std::nullopt);

  const es::CacheServerSettings read = es::read(text);
  EXPECT_EQ(read, (es::CacheServerSettings{0, "host:1", "\"", false}));
  // Missing lines read as mode 0 and empty texts, but the last value tells the two cases apart:
  // false above for a line with an empty value, nullopt here for no line.
  EXPECT_EQ(es::read("x: 1\n"), (es::CacheServerSettings{0, "", "", std::nullopt}));

  // Numbers must fit 32 unsigned bits and fill the whole text. 4294967295 is the largest accepted;
  // one more gives nullopt instead of wrapping to 0, and a trailing blank is refused too.
  const std::pair<std::string_view, std::optional<std::uint32_t>> numbers[] = {
      {"0", 0u},          {"+12", 12u},        {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt},        {"1 ", std::nullopt},
  };
  for (const auto& [value, expected] : numbers) EXPECT_EQ(es::parse_number(value), expected) << value;
}

TEST(EditorSettingsLines, WritingKeepsEndingsAndAddsNothing) {
  std::string crlf = "A:\r\n  m_CacheServerMode: 0\r\n  m_CacheServerEndpoint: \r\n";
  EXPECT_TRUE(es::write_lines(crlf, "m_CacheServerMode", "1"));
  // The result says that a line with the key was found, not that the text changed: writing an
  // empty value over an empty one still gives true.
  EXPECT_TRUE(es::write_lines(crlf, "m_CacheServerEndpoint", ""));
  EXPECT_EQ(crlf, "A:\r\n  m_CacheServerMode: 1\r\n  m_CacheServerEndpoint: \r\n");

  // A last line without a line feed doesn't gain one, and its indentation of four blanks is kept.
  std::string open_end = "A:\n    m_CacheServerMode: 0";
  EXPECT_TRUE(es::write_lines(open_end, "m_CacheServerMode", "1"));
  EXPECT_EQ(open_end, "A:\n    m_CacheServerMode: 1");

  // Without a line for the key nothing is added, and the mixed line endings stay as they are.
  std::string untouched = "A:\r\n  m_Other: 0\n";
  EXPECT_FALSE(es::write_lines(untouched, "m_CacheServerMode", "1"));
  EXPECT_EQ(untouched, "A:\r\n  m_Other: 0\n");

  std::string lacking = "m_CacheServerMode: 0\nm_CacheServerEndpoint: \n";
  // Lines for the prefix and the other switches are missing here, and apply doesn't add them.
  // Unlike write_lines, it reports whether the text changed.
  EXPECT_TRUE(es::apply(lacking, " 127.0.0.1:10080 ", "orvane", true));
  EXPECT_EQ(lacking, "m_CacheServerMode: 1\nm_CacheServerEndpoint: 127.0.0.1:10080\n");
  // Mode and endpoint already hold these values, and the changed flag has no line in this text to
  // act on, so nothing changes.
  EXPECT_FALSE(es::apply(lacking, "127.0.0.1:10080", "orvane", false));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own project folder.
struct LinkFixture : ::testing::Test {
  test_support::UnityProject project;
  std::string endpoint = "127.0.0.1:10080";
};

TEST_F(LinkFixture, LinkTwiceThenUnlinkGivesTheFileBack) {
  const std::string original =
      "EditorSettings:\r\n"
      "  m_CacheServerMode: 2\r\n"
      "  m_CacheServerEndpoint: remote:1\r\n"
      "  m_CacheServerNamespacePrefix: mine\r\n"
      "  m_CacheServerEnableDownload: 1\r\n"
      "  m_CacheServerEnableUpload: 0\r\n"
      "  m_CacheServerImportResultCachingEnabled: 0";  // no final line feed, no TLS line
  project.editor_settings(original);

  auto first = acc::link_project(project.path(), endpoint, "orvane_2022.3", true);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->changed);
  ASSERT_TRUE(first->previous);
  // These are the values from before the write. They are the sole record of the user's own
  // settings once the file has been changed.
  EXPECT_EQ(*first->previous, (acc::PreviousSettings{2, "remote:1", "mine", false}));
  EXPECT_EQ(project.read(settings_file),
            "EditorSettings:\r\n"
            "  m_CacheServerMode: 1\r\n"
            "  m_CacheServerEndpoint: 127.0.0.1:10080\r\n"
            "  m_CacheServerNamespacePrefix: orvane_2022.3\r\n"
            "  m_CacheServerEnableDownload: 1\r\n"
            "  m_CacheServerEnableUpload: 1\r\n"
            "  m_CacheServerImportResultCachingEnabled: 1");

  // Linking again changes nothing and returns no previous settings. A caller must therefore keep
  // those of the first link; replacing them with this empty result would lose what unlinking has
  // to restore.
  auto second = acc::link_project(project.path(), endpoint, "orvane_2022.3", true);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->changed);
  EXPECT_FALSE(second->previous);

  auto back = acc::unlink_project(project.path(), first->previous);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->changed);
  // Download and upload stay as the link left them; everything saved is back.
  EXPECT_EQ(project.read(settings_file),
            "EditorSettings:\r\n"
            "  m_CacheServerMode: 2\r\n"
            "  m_CacheServerEndpoint: remote:1\r\n"
            "  m_CacheServerNamespacePrefix: mine\r\n"
            "  m_CacheServerEnableDownload: 1\r\n"
            "  m_CacheServerEnableUpload: 1\r\n"
            "  m_CacheServerImportResultCachingEnabled: 0");
  // Unlinking twice is harmless: the file already holds the saved values, so the second call
  // reports no change.
  EXPECT_FALSE(acc::unlink_project(project.path(), first->previous)->changed);
}

// The project already points at the endpoint, even with a blank behind it, so there is no earlier
// server to save. The link still counts as a change because the prefix goes from "hand" to
// "orvane".
TEST_F(LinkFixture, AlreadyOnTheEndpointKeepsNoPreviousAndUnlinksToDefaults) {
  project.editor_settings(
      "\xEF\xBB\xBF"
      "EditorSettings:\n  m_CacheServerMode: 1\n  m_CacheServerEndpoint: 127.0.0.1:10080 \n"
      "  m_CacheServerNamespacePrefix: hand\n");
  auto linked = acc::link_project(project.path(), endpoint, "orvane", true);
  ASSERT_TRUE(linked);
  EXPECT_TRUE(linked->changed);
  EXPECT_FALSE(linked->previous);
  const std::string after = project.read(settings_file);
  // The byte order mark is not written back.
  EXPECT_FALSE(after.starts_with("\xEF\xBB\xBF"));
  EXPECT_NE(after.find("m_CacheServerNamespacePrefix: orvane\n"), std::string::npos);

  // Without saved settings the lines go to mode 0, an empty endpoint and the prefix "default".
  // Lines that the file lacks are still not added.
  ASSERT_TRUE(acc::restore_project_settings(project.path(), std::nullopt));
  EXPECT_EQ(project.read(settings_file),
            "EditorSettings:\n  m_CacheServerMode: 0\n  m_CacheServerEndpoint: \n"
            "  m_CacheServerNamespacePrefix: default\n");
  auto settings = acc::read_project_settings(project.path());
  // Two layers are checked: the outer one for a failed read, the inner one for a project that has
  // no such settings.
  ASSERT_TRUE(settings && *settings);
  EXPECT_EQ(**settings, (es::CacheServerSettings{0, "", "default", std::nullopt}));
}

// Linking and unlinking fail with a reason, whereas reading treats a missing file or missing
// settings as an ordinary "nothing there". Only text that can't be decoded makes the read itself
// fail.
TEST_F(LinkFixture, ProjectsThatCannotBeLinked) {
  const std::string shown = project.path().string();
  EXPECT_EQ(acc::link_project(project.path(), endpoint, "p", true).error().message(),
            shown + " has no ProjectSettings/EditorSettings.asset");
  EXPECT_EQ(acc::read_project_settings(project.path()).value(), std::nullopt);

  project.editor_settings("EditorSettings:\n  m_SerializationMode: 2\n");
  EXPECT_EQ(acc::unlink_project(project.path(), std::nullopt).error().message(),
            shown + " uses a Unity version without Accelerator settings");
  EXPECT_EQ(acc::read_project_settings(project.path()).value(), std::nullopt);

  // The mode line is fine here. The byte FF can't occur in UTF-8, so the whole file is refused
  // before it could be rewritten with damaged text.
  project.editor_settings("m_CacheServerMode: 0\n\xFF\n");
  const std::string broken = acc::link_project(project.path(), endpoint, "p", true).error().message();
  EXPECT_EQ(broken, (project / settings_file).string() + ": stream did not contain valid UTF-8");
  EXPECT_FALSE(acc::read_project_settings(project.path()));
}

TEST_F(LinkFixture, AFailedWriteLeavesTheFileAsItWas) {
  project.editor_settings();
  // Declared outside the block so that the outcome outlives the lock. The folder is unlocked again
  // at the closing brace, before the file is read back for comparison.
  std::expected<acc::LinkOutcome, kpm_core::errors::Error> linked;
  {
    test_support::LockedFolder locked(project / "ProjectSettings");
    if (!locked.locked()) GTEST_SKIP() << "no way to lock a folder here";
    linked = acc::link_project(project.path(), endpoint, "orvane", true);
  }
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind(), kpm_core::errors::Error::Kind::Io);
  EXPECT_EQ(project.read(settings_file), test_support::UnityProject::stock_editor_settings);
}

// Writing needs an existing file: it reports the system's error and doesn't create the file in its
// place.
TEST_F(LinkFixture, AFileGoneBeforeTheWriteIsAnError) {
  EXPECT_EQ(es::write(project.path(), "x").error().message(),
            (project / settings_file).string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(project.exists(settings_file));
}

}  // namespace
