/*
 * Drives credential stores through their common interface. One shared routine takes a store from
 * empty through write, replace and remove, and both the file-backed store and the Secret Service
 * store are put through it. The file tests add what a file on disk brings: permission bits,
 * damaged contents, and several store objects over one folder. They keep their folders under a
 * temporary root, while the keyring test works on whatever service the session offers and skips
 * when there is none.
 */
#include "platform/credential_store.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {

using platform::CredentialError;
using platform::CredentialKey;
using platform::CredentialStore;

// The same behaviour is asked of every store.
void round_trip(CredentialStore& store, const std::string& service) {
  // Both keys share the service, and one account name is a prefix of the other, so a store that
  // matched on the service alone or on a prefix would mix them up.
  const CredentialKey session{service, "orvane-session"};
  const CredentialKey other{service, "orvane-session@http://127.0.0.1:1"};

  // The service must hold neither key on entry, or this first read would find one.
  auto missing = store.read(session);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CredentialError::Kind::NotFound);

  ASSERT_TRUE(store.write(session, R"({"schema":2,"token":"tok-1"})"));
  ASSERT_TRUE(store.write(other, "second"));
  EXPECT_EQ(store.read(session).value_or(""), R"({"schema":2,"token":"tok-1"})");
  EXPECT_EQ(store.read(other).value_or(""), "second");

  ASSERT_TRUE(store.write(session, "replaced"));
  EXPECT_EQ(store.read(session).value_or(""), "replaced");

  ASSERT_TRUE(store.remove(session));
  auto gone = store.read(session);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CredentialError::Kind::NotFound);
  // Removing an absent key is reported as NotFound, not passed over as success.
  auto again = store.remove(session);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, CredentialError::Kind::NotFound);
  // The neighbouring entry must outlive the removal; it is then removed too, so a real keyring
  // keeps nothing from the test.
  EXPECT_EQ(store.read(other).value_or(""), "second");
  ASSERT_TRUE(store.remove(other));
}

TEST(FileCredentialStore, RoundTripsAndKeepsTheFilePrivate) {
  test_support::TempEnv env;
  const auto folder = env.root() / "data";
  auto store = platform::open_file_store(folder);
  EXPECT_EQ(store->kind(), "file");
  round_trip(*store, "com.orvane.launcher");

  // The round trip removed its own entries, so this write makes sure there is a file whose mode
  // can be checked.
  ASSERT_TRUE(store->write({"kpm", "api_key"}, "key-123"));
  struct stat st{};
  ASSERT_EQ(::stat(platform::credential_file_path(folder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file stays behind after the atomic replace.
  EXPECT_FALSE(std::filesystem::exists(folder / "credentials.json.tmp"));

  // A fresh store over the same folder sees what was written.
  auto reopened = platform::open_file_store(folder);
  EXPECT_EQ(reopened->read({"kpm", "api_key"}).value_or(""), "key-123");
}

TEST(FileCredentialStore, TightensTheOpenFolderOfAnEarlierStore) {
  test_support::TempEnv env;
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st{};
    // The value 01000 lies outside the 0777 mask, so a failed stat can never equal a real mode.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000u;
  };
  // A folder an earlier store left at 0755, its file inside.
  const auto used = env.root() / "used";
  ASSERT_TRUE(platform::open_file_store(used)->write({"kpm", "api_key"}, "k"));
  ::chmod(used.c_str(), 0755);
  ASSERT_TRUE(platform::open_file_store(used)->write({"kpm", "api_key"}, "k2"));
  EXPECT_EQ(mode_of(used), 0700u);
}

TEST(FileCredentialStore, UnreadableFileIsAStoreErrorThatQuotesNothing) {
  test_support::TempEnv env;
  const auto folder = env.root() / "data";
  std::filesystem::create_directories(folder);
  // The array is never closed and its word is unquoted, so parsing fails with the marker text
  // right at the point of failure.
  std::ofstream(platform::credential_file_path(folder)) << "{\"entries\": [ secret-token-xyz";
  auto store = platform::open_file_store(folder);
  auto r = store->read({"kpm", "api_key"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CredentialError::Kind::Store);
  EXPECT_EQ(r.error().message().find("secret-token-xyz"), std::string::npos) << r.error().message();
  EXPECT_FALSE(store->write({"kpm", "api_key"}, "x"));  // never overwrites what it cannot read
}

TEST(FileCredentialStore, ForcedByTheEnvironmentAndAnnouncedOnce) {
  test_support::TempEnv env;
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  std::vector<std::string> lines;
  platform::CredentialStoreOptions options;
  options.file_folder = env.root() / "data";
  options.warn = [&](std::string_view line) { lines.emplace_back(line); };
  auto first = platform::open_credential_store(options);
  auto second = platform::open_credential_store(options);
  EXPECT_EQ(first->kind(), "file");
  EXPECT_EQ(second->kind(), "file");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("credentials.json"), std::string::npos);
  ASSERT_TRUE(first->write({"orvane-launcher", "unity-accelerator-admin"}, "pw-not-logged"));
  // The second store was opened before the write, so what one object writes has to show through
  // another that is already open.
  EXPECT_EQ(second->read({"orvane-launcher", "unity-accelerator-admin"}).value_or(""), "pw-not-logged");
  EXPECT_EQ(lines[0].find("pw-not-logged"), std::string::npos);
}

// Runs for real under dbus-run-session with an unlocked gnome-keyring (the
// CTest test platform.SecretServiceUnderKeyring sets that up).
TEST(SecretService, RoundTripsThroughTheKeyring) {
  auto store = platform::open_secret_service_store();
  if (!store) {
    // With the variable set, a missing service is a failure, so a run meant to have a keyring
    // cannot pass by skipping.
    if (std::getenv("ORVANE_REQUIRE_SECRET_SERVICE")) FAIL() << store.error().message();
    GTEST_SKIP() << "no Secret Service: " << store.error().message();
  }
  test_support::TempEnv env;
  EXPECT_EQ((*store)->kind(), "secret-service");
  // The process id in the service name keeps simultaneous runs from touching each other's entries.
  round_trip(**store, "com.orvane.launcher.test-" + std::to_string(::getpid()));
}

}  // namespace
