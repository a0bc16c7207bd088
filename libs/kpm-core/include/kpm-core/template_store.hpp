#pragma once
// Taking a name in the local template store: a new template's folder is made
// exclusively and a renamed template's folder never moves over anything, so
// of two saves that want one id exactly one gets it, and nothing stored is
// replaced by a save that checked too early.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "kpm-core/errors.hpp"

namespace kpm_core::templates {

// Makes "<templates>/<id>" (and the store when missing). False when anything
// is at that name already.
std::expected<bool, errors::Error> claim_new_folder(const std::filesystem::path& templates, std::string_view id);

// Gives a claimed folder back when nothing was written into it.
void release_new_folder(const std::filesystem::path& templates, std::string_view id);

// Renames the folder `from` to `to` unless anything is at `to`: false then,
// and `from` stays as it was. The error is the operating system's.
std::expected<bool, std::error_code> move_folder_to_free_name(const std::filesystem::path& from,
                                                              const std::filesystem::path& to);

}  // namespace kpm_core::templates
