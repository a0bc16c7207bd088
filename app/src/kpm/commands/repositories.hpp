#pragma once
// The repositories screen: the repository list with load state, trust and
// stored header values; trusting a listing URL or withdrawing the trust; and
// removing a configured repository with its trust and stored values.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_listing_records.hpp"
#include "core/command.hpp"
#include "kpm-core/config.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/prefs.hpp"

namespace orvane::kpm {

inline constexpr std::string_view builtin_repository_name = "Orvane";

// The registry first, then each configured repository in configuration
// order, from the listings a load obtained.
std::vector<boundary::kpm::RepositoryView> repository_views(const kpm_core::Context& ctx,
                                                            std::span<const kpm_core::repo::Listing> loaded);

boost::asio::awaitable<std::expected<std::vector<boundary::kpm::RepositoryView>, std::string>> repositories(
    LauncherParts launcher, bool refresh);

// How config.json is saved; tests make it fail.
using SaveConfig = std::function<std::expected<void, kpm_core::errors::Error>(const kpm_core::config::Config&,
                                                                              const std::filesystem::path&)>;
std::expected<void, kpm_core::errors::Error> save_config(const kpm_core::config::Config& config,
                                                         const std::filesystem::path& home);

// Under the config lock.
std::expected<void, std::string> set_repository_approved(ConfigLock config_lock, std::string_view url, bool approved);
// Under the config lock: the entry and its approvals go with one save; its
// stored header values are deleted only once that save succeeded.
std::expected<void, std::string> remove_repository(ConfigLock config_lock, std::string_view url,
                                                   const SaveConfig& save = save_config);

boost::asio::awaitable<Reply> kpm_repositories(Call& call, bool refresh);
Reply kpm_set_repository_approved(Call& call, std::string url, bool approved);
Reply kpm_remove_repository(Call& call, std::string url);

}  // namespace orvane::kpm
