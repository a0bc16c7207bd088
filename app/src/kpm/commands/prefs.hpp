#pragma once
// The preference and approval commands: the preferences view, a change of
// preferences, and withdrawing one approval, each answered with the view as
// it is afterwards; and the list filters that remove approvals.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_listing_records.hpp"
#include "boundary/kpm_request_records.hpp"
#include "core/command.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/prefs.hpp"

namespace orvane::kpm {

// The view of config.json as it is now (no lock: it only reads).
boost::asio::awaitable<std::expected<boundary::kpm::KpmPrefsView, std::string>> load_prefs(LauncherParts launcher);

// Under the config lock: the update applied to the section and saved. A
// refused registry override saves nothing.
std::expected<void, std::string> set_prefs(ConfigLock config_lock, const boundary::kpm::PrefsUpdate& update);
// Under the config lock: "repo:<url>" or "publisher:<id>" removed from the
// approvals and the configuration saved, also when nothing was removed.
std::expected<void, std::string> revoke_approval(ConfigLock config_lock, std::string_view key);

// Each keeps the order of what stays.
void retain_unrevoked(std::vector<std::string>& repositories, std::string_view url);           // same_url
void retain_approvals(std::vector<std::string>& publishers, std::string_view publisher_id);    // exact
void retain_other_repositories(std::vector<std::string>& repositories, std::string_view url);  // same_url

boost::asio::awaitable<Reply> kpm_prefs(Call& call);
boost::asio::awaitable<Reply> kpm_set_prefs(Call& call, boundary::kpm::PrefsUpdate update);
boost::asio::awaitable<Reply> kpm_revoke_approval(Call& call, std::string key);

}  // namespace orvane::kpm
