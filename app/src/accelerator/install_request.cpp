/*
 * Turns the page's install request into installer options, with blank folders treated as not
 * given.
 */
#include "accelerator/install_request.hpp"

#include <optional>
#include <string>

#include "kpm-core/accelerator/detect.hpp"
#include "records/utf8.hpp"

namespace orvane::accelerator {

namespace {

// Absent, empty and all-blank texts give none; " /srv/acc " gives /srv/acc.
std::optional<std::filesystem::path> folder_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = records::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::filesystem::path(std::string(trimmed));
}

}  // namespace

// An unknown or misspelt mode counts as unattended too.
bool is_unattended(const boundary::accelerator::InstallRequest& request) { return request.mode != "interactive"; }

kpm_core::accelerator::InstallOptions install_options_of(const boundary::accelerator::InstallRequest& request) {
  kpm_core::accelerator::InstallOptions o;
  // The storage folder always gets a value, while a blank install folder stays absent.
  o.storage_dir = folder_of(request.storage_dir).value_or(kpm_core::accelerator::data_root());
  o.install_dir = folder_of(request.install_dir);
  o.admin_username = std::string(records::trim_white_space(request.admin_username));
  // Passed on untrimmed, unlike the user name, since spaces can be part of a password.
  o.admin_password = request.admin_password;
  o.usage_statistics = request.usage_statistics;
  return o;
}

}  // namespace orvane::accelerator
