/*
 * Checks and saves changes to the Accelerator preferences. Every writer goes through
 * change_section, which reads the stored preferences anew, lets a callback edit the Accelerator
 * part and saves the whole. Input is checked before that, so a refused change never takes the
 * lock.
 */
#include "accelerator/prefs.hpp"

#include <mutex>

#include "accelerator/install_request.hpp"
#include "kpm-core/accelerator/prefs.hpp"
#include "records/utf8.hpp"

namespace orvane::accelerator {

namespace {

// Load, change and save the section, all under the lock; a failed load
// writes nothing.
template <class Change>
std::expected<void, std::string> change_section(kpm::ConfigLock config_lock, Change change) {
  // Held from the read to the save; otherwise two changes at once could each start from the same
  // state and the later save would drop the earlier one.
  std::lock_guard lock(config_lock);
  auto prefs = kpm::read_prefs();
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  change(prefs->accelerator);
  return kpm::save_prefs(*prefs);
}

// Without `given` the stored folder stays; `given` with no folder clears it.
void apply_folder(const FolderChange& change, std::optional<std::filesystem::path>& stored) {
  if (change.given) stored = change.folder;
}

}  // namespace

std::string error_text(const kpm_core::errors::Error& error) { return error.message(); }

// Serves the install folder as well as the storage folder. " /srv/acc " gives /srv/acc, a blank
// text gives a clearing change, and "acc" is refused as not absolute.
std::expected<FolderChange, std::string> check_storage_dir(const std::optional<std::string>& text) {
  if (!text) return FolderChange{};
  const std::string_view trimmed = records::trim_white_space(*text);
  if (trimmed.empty()) return FolderChange{true, std::nullopt};
  const std::filesystem::path folder(trimmed);
  if (!folder.is_absolute()) return std::unexpected(std::string(trimmed) + " is not an absolute folder path");
  return FolderChange{true, folder};
}

std::expected<void, std::string> apply_prefs(kpm::ConfigLock config_lock,
                                             const boundary::accelerator::PrefsUpdate& update) {
  // A blank endpoint passes this check; any other text must be one that endpoint_of accepts, such
  // as the host:port in the error text.
  if (update.endpoint && !records::trim_white_space(*update.endpoint).empty() &&
      !kpm_core::accelerator::endpoint_of(*update.endpoint)) {
    return std::unexpected(std::string(invalid_endpoint_text));
  }
  auto storage = check_storage_dir(update.storage_dir);
  if (!storage) return std::unexpected(std::move(storage.error()));
  auto install = check_storage_dir(update.install_dir);
  if (!install) return std::unexpected(std::move(install.error()));

  // Fields absent from the update keep their stored values. The references captured here stay
  // valid because change_section calls back before it returns.
  return change_section(config_lock, [&](boundary::accelerator::AcceleratorPrefs& prefs) {
    if (update.enabled) prefs.enabled = *update.enabled;
    if (update.per_project_namespaces) prefs.per_project_namespaces = *update.per_project_namespaces;
    if (update.import_result_caching) prefs.import_result_caching = *update.import_result_caching;
    // Stores what endpoint_of returns, not the text as typed.
    if (update.endpoint) prefs.endpoint = kpm_core::accelerator::endpoint_of(*update.endpoint);
    apply_folder(*storage, prefs.storage_dir);
    apply_folder(*install, prefs.install_dir);
  });
}

std::expected<void, std::string> set_terms_accepted(kpm::ConfigLock config_lock, bool accepted) {
  return change_section(config_lock, [&](boundary::accelerator::AcceleratorPrefs& prefs) {
    if (accepted) {
      // The record is made for the current release version; its presence is what the install
      // command tests.
      prefs.terms_accepted = kpm_core::accelerator::terms_record(kpm_core::accelerator::release_version);
    } else {
      prefs.terms_accepted.reset();
    }
  });
}

std::expected<void, std::string> record_install(kpm::ConfigLock config_lock,
                                                const boundary::accelerator::InstallRequest& request) {
  return change_section(config_lock, [&](boundary::accelerator::AcceleratorPrefs& prefs) {
    // Leaves only the callback, so an interactive install still goes on to the save, with the
    // section unchanged.
    if (!is_unattended(request)) return;
    // The folders and the user name as the installer was given them.
    auto given = install_options_of(request);
    prefs.storage_dir = std::move(given.storage_dir);
    // Without a requested install folder the stored one is kept, whereas the storage folder is
    // always replaced.
    if (given.install_dir) prefs.install_dir = std::move(given.install_dir);
    prefs.admin_username = std::move(given.admin_username);
  });
}

std::expected<void, std::string> record_detected_install(kpm::ConfigLock config_lock,
                                                         const std::optional<std::filesystem::path>& install_dir,
                                                         const std::optional<std::filesystem::path>& storage_dir) {
  return change_section(config_lock, [&](boundary::accelerator::AcceleratorPrefs& prefs) {
    // Turned on even if the user had it off before; folders already stored win over the detected
    // ones.
    prefs.enabled = true;
    if (!prefs.storage_dir) prefs.storage_dir = storage_dir;
    if (!prefs.install_dir) prefs.install_dir = install_dir;
  });
}

}  // namespace orvane::accelerator
