#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "kdist-core/error.hpp"
#include "kdist-core/manifest/records.hpp"

// Removing and replacing files of an install folder that may be read-only
// or still in use. Results of plain error_code are the operating system's
// (empty on success); callers wrap them in DistError::Io. The read-only
// attribute is the inverse of the owner write bit here.
namespace kdist_core::update {

// Gives the owner write permission back when it is missing. Links are left
// alone (changing one would change its target), and so is a file with more
// than one name (the other names' file would change). Failures are ignored.
void clear_readonly(const std::filesystem::path& path);

// Sets or clears read-only as the entry's `readonly` says, and with
// `executable` true adds the execute bits wherever the read bits are set (a
// program cannot start here without them); nothing for what it leaves unset.
// Other permission bits stay; `executable` false takes nothing away. A file
// with more than one name gets a copy of its own first, so only the file in
// the tree changes.
std::expected<void, DistError> apply_readonly(const std::filesystem::path& path,
                                              const std::optional<manifest::Permissions>& permissions);

// Deletes a file; on a permission failure clears read-only and tries once more.
std::error_code remove_file_force(const std::filesystem::path& path);

// Renames with replace-existing semantics; on a permission failure clears
// read-only on `to` and tries once more.
std::error_code rename_force(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a finished file over the installed one: up to 7 attempts with
// sleeps of 10 to 320 ms between them while the failure is retryable, then
// the old file is set aside as "<to>.kxold" to make room. On failure `from`
// stays in place; when the last step fails the old file is back under its name.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a folder tree; on a permission failure makes every entry writable
// and deletes once more. Entries that vanish meanwhile are no failure.
std::error_code remove_dir_all_force(const std::filesystem::path& folder);

// Deletes an install folder; one that cannot be seen counts as gone, and so
// does one that another removal (a second uninstall) finished meanwhile.
std::expected<void, DistError> remove_install_dir(const std::filesystem::path& root);

}  // namespace kdist_core::update
