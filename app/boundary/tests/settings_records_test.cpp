/*
 * Checks that the settings view is written as the exact JSON expected and reads back equal, using
 * expect_written for both directions. Two views cover the cases between them: one with an
 * installed app and empty optional values, the other with those values set and no apps.
 */
#include "boundary/settings_records.hpp"

#include <gtest/gtest.h>

#include "record_expect.hpp"

namespace {

using boundary::InstalledAppView;
using boundary::NotificationSettings;
using boundary::SettingsView;

using boundary_test::expect_written;

TEST(SettingsRecords, SettingsView) {
  // The instants go in with Z and come out with +00:00, without a fraction because they fall on
  // whole seconds.
  InstalledAppView app{"g",
                       "Game",
                       "/games/g",
                       {},
                       records::parse_rfc3339("2025-04-01T09:30:15Z").value(),
                       records::parse_rfc3339("2025-04-01T09:30:15Z").value(),
                       true,
                       {}};
  // The view is filled by position, so a field added in the middle shifts the values after it.
  // Empty cache size, bandwidth cap and development address are written as null, not left out.
  expect_written(
      SettingsView{"/games",
                   {app},
                   "/root/settings.json",
                   "/root/logs",
                   "/cache",
                   {},
                   {},
                   false,
                   true,
                   true,
                   true,
                   NotificationSettings{true, false},
                   "info",
                   false,
                   {}},
      R"({"default_install_dir":"/games","installed_apps":[{"app_id":"g","display_name":"Game","install_dir":"/games/g","installed_version":null,"installed_at":"2025-04-01T09:30:15+00:00","last_updated_at":"2025-04-01T09:30:15+00:00","exists":true,"size_bytes":null}],"settings_file_path":"/root/settings.json","log_dir":"/root/logs","ugc_cache_dir":"/cache","ugc_cache_size_bytes":null,"bandwidth_cap_bytes_per_sec":null,"pause_during_gameplay":false,"steamvr_library":true,"desktop_shortcuts":true,"start_menu_shortcuts":true,"notifications":{"update_available":true,"download_complete":false},"log_level":"info","dev_mode":false,"dev_api_base_url":null})");
  // The empty braces before "debug" are default notification settings, and the JSON shows that
  // both default to true. The first view sets download_complete to false, so a value that differs
  // from the default is covered too.
  expect_written(
      SettingsView{"/games",
                   {},
                   "/s.json",
                   "/l",
                   "/c",
                   10,
                   5'000'000,
                   true,
                   false,
                   false,
                   false,
                   {},
                   "debug",
                   true,
                   "http://127.0.0.1:9000"},
      R"({"default_install_dir":"/games","installed_apps":[],"settings_file_path":"/s.json","log_dir":"/l","ugc_cache_dir":"/c","ugc_cache_size_bytes":10,"bandwidth_cap_bytes_per_sec":5000000,"pause_during_gameplay":true,"steamvr_library":false,"desktop_shortcuts":false,"start_menu_shortcuts":false,"notifications":{"update_available":true,"download_complete":true},"log_level":"debug","dev_mode":true,"dev_api_base_url":"http://127.0.0.1:9000"})");
}

}  // namespace
