// The unattended install's checks, options file and arguments.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kpm-core/accelerator/install_options.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace acc = kpm_core::accelerator;

// Both messages are spelled out here, so a change of wording in the checks fails the test.
constexpr std::string_view bad_user =
    "the dashboard user name is letters, digits, `_`, `.`, `-` or `@`, up to 64 characters";
constexpr std::string_view bad_password = "the dashboard password is 8 to 128 characters with no line breaks";

// A set of options that passes every check; the tests change single fields so that a failure
// points at the field they changed.
acc::InstallOptions good() {
  acc::InstallOptions o;
  o.storage_dir = "/srv/accelerator";
  o.admin_username = "admin";
  o.admin_password = "Secret-2345";
  return o;
}

TEST(AcceleratorInstallOptions, CredentialAndFolderChecks) {
  const std::string umlaut = "\xC3\xA4";  // two bytes, one character
  // Eight characters in sixteen bytes: letters beyond ASCII are accepted, here at the smallest
  // allowed number of characters.
  std::string eight_umlauts;
  for (int i = 0; i < 8; ++i) eight_umlauts += umlaut;
  // Limits are tested from both sides: 64 and 65 characters for the user, 7 and 8 as well as 128
  // and 129 for the password. A tab and the control character U+0085 get the same message as a
  // line break. That literal is split in two because the "c" of "control" is a hex digit and would
  // otherwise be read as part of the escape.
  const struct {
    std::string user;
    std::string password;
    std::string storage;
    std::optional<std::string> install;
    std::string error;  // empty: accepted
  } cases[] = {
      {std::string(64, 'a'), "Secret-2345", "/srv", {}, ""},
      {std::string(65, 'a'), "Secret-2345", "/srv", {}, std::string(bad_user)},
      {"", "Secret-2345", "/srv", {}, std::string(bad_user)},
      {"a+b", "Secret-2345", "/srv", {}, std::string(bad_user)},
      {"a b", "Secret-2345", "/srv", {}, std::string(bad_user)},
      {"first.last@example", "Secret-2345", "/srv", {}, ""},
      {"admin", "12345678", "/srv", {}, ""},
      {"admin", "1234567", "/srv", {}, std::string(bad_password)},
      {"admin", std::string(128, 'p'), "/srv", {}, ""},
      {"admin", std::string(129, 'p'), "/srv", {}, std::string(bad_password)},
      {"admin", "with\ttab1", "/srv", {}, std::string(bad_password)},
      {"admin", "line\nbreak", "/srv", {}, std::string(bad_password)},
      {"admin",
       "c1\xC2\x85"
       "control",
       "/srv",
       {},
       std::string(bad_password)},
      {"admin", eight_umlauts, "/srv", {}, ""},
      {"admin", "Secret-2345", "cache", {}, "cache is not an absolute folder path"},
      {"admin", "Secret-2345", "/srv/a\nb", {}, "/srv/a\nb is not an absolute folder path"},
      {"admin", "Secret-2345", "/srv", std::string("Programs"), "Programs is not an absolute folder path"},
      {"admin", "Secret-2345", "/srv", std::string("/opt/Unity"), ""},
  };
  for (const auto& c : cases) {
    acc::InstallOptions o = good();
    o.admin_username = c.user;
    o.admin_password = c.password;
    o.storage_dir = c.storage;
    // Without a value the install folder stays unset, which must be accepted too.
    if (c.install) o.install_dir = stdfs::path(*c.install);
    auto checked = acc::check_dashboard_credentials(o);
    if (c.error.empty()) {
      // The text after the check is evaluated only if the check fails, so error() is not called on
      // a success.
      EXPECT_TRUE(checked) << c.user << " / " << c.storage << ": " << checked.error().message();
    } else {
      // Asserted, because reading the error of an accepted result would be undefined.
      ASSERT_FALSE(checked) << c.error;
      EXPECT_EQ(checked.error().message(), c.error);
      EXPECT_EQ(checked.error().kind(), kpm_core::errors::Error::Kind::Accelerator);
    }
  }
}

TEST(AcceleratorInstallOptions, FileTextAndArguments) {
  acc::InstallOptions o = good();
  // With no install folder set there is no "install-dir" line at all, rather than an empty one.
  EXPECT_EQ(acc::installer_options(o),
            "storage-dir=/srv/accelerator\nadmin-username=admin\nadmin-password=Secret-2345\n"
            "tls-config=none\nenable-cdp=true\naction-on-existing-install-found=reconfigure\n");
  // The space in the path goes into the file as it is, without quotes or escapes.
  o.install_dir = "/opt/Unity Accelerator";
  // Drives "enable-cdp", which was true in the text above where the field kept its default.
  o.usage_statistics = false;
  EXPECT_EQ(acc::installer_options(o),
            "install-dir=/opt/Unity Accelerator\nstorage-dir=/srv/accelerator\nadmin-username=admin\n"
            "admin-password=Secret-2345\ntls-config=none\nenable-cdp=false\n"
            "action-on-existing-install-found=reconfigure\n");
  EXPECT_EQ(acc::installer_args("/tmp/x/unity-accelerator-install.options"),
            (std::vector<std::string>{"--mode", "unattended", "--unattendedmodeui", "minimal", "--optionfile",
                                      "/tmp/x/unity-accelerator-install.options"}));
}

TEST(AcceleratorInstallOptions, WrittenPrivatelyAndNeverOverAnExistingName) {
  test_support::TempDir dir;
  // Neither level exists yet, so the writer has to create both.
  const stdfs::path folder = dir / "a" / "b";
  auto file = acc::write_installer_options(folder, good());
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(*file, folder / "unity-accelerator-install.options");
  EXPECT_EQ(test_support::read_file(*file), acc::installer_options(good()));
  struct stat st{};
  ASSERT_EQ(::stat(file->c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits. The file holds the
  // password in plain text, so only the owner may read or write it.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A second write, or a link planted under the name, is refused.
  auto again = acc::write_installer_options(folder, good());
  ASSERT_FALSE(again);
  // Only the path in front is compared, as the rest of the message is left open.
  EXPECT_TRUE(again.error().message().starts_with(file->string() + ": ")) << again.error().message();
  const stdfs::path other = dir / "c";
  stdfs::create_directories(other);
  // The link points at a file that does not exist. A writer that followed it would create that
  // file, which the last check rules out; the link itself must count as a name already in use.
  stdfs::create_symlink(dir / "target", other / "unity-accelerator-install.options");
  EXPECT_FALSE(acc::write_installer_options(other, good()));
  EXPECT_FALSE(stdfs::exists(dir / "target"));
}

}  // namespace
