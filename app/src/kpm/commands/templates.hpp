#pragma once
// The user's own templates and the template packages the repositories offer:
// listing both, saving a definition (new, edited or moved to a new id),
// capturing a Unity project, deleting, exporting and importing. File work runs
// in the command's task; saves, deletes and imports change the store one at
// a time, so a save's "already exists" check holds until its write is done.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_listing_records.hpp"
#include "core/command.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/template.hpp"
#include "kpm/launcher_parts.hpp"

namespace runtime {
class Clock;
}

namespace orvane::kpm {

inline constexpr std::string_view default_template_base = "com.tolmek.template.avatar";

// One stored template as the page lists it; a definition that could not be
// read carries its error and the folder's name as id.
boundary::kpm::TemplateEntry template_entry(
    const std::filesystem::path& folder,
    const std::expected<kpm_core::templates::TemplateDefinition, kpm_core::errors::Error>& definition);

boost::asio::awaitable<std::expected<boundary::kpm::TemplatesView, std::string>> templates_view(LauncherParts launcher,
                                                                                                bool refresh);

// The checks, then `updatedAt` set from the clock, the folder of a renamed
// template moved with its files, and the definition written.
std::expected<boundary::kpm::TemplateEntry, std::string> save_template(
    kpm_core::templates::TemplateDefinition definition, const std::optional<std::string>& original_id,
    const runtime::Clock& clock);

std::expected<boundary::kpm::TemplateEntry, std::string> template_from_project(
    const std::filesystem::path& project, std::string_view id, const std::optional<std::string>& display_name,
    const std::optional<std::string>& description, const std::optional<std::string>& base, const runtime::Clock& clock);

std::expected<void, std::string> delete_template(std::string_view id);
std::expected<std::string, std::string> export_stored_template(std::string_view id,
                                                               const std::filesystem::path& out_dir);
// The imported definition as JSON, with the keys, order and omissions of
// its file.
std::expected<std::string, std::string> import_result(const std::filesystem::path& file);

boost::asio::awaitable<Reply> kpm_templates(Call& call, bool refresh);
Reply kpm_template_save(Call& call, kpm_core::templates::TemplateDefinition definition,
                        std::optional<std::string> original_id);
Reply kpm_template_from_project(Call& call, std::string path, std::string id, std::optional<std::string> display_name,
                                std::optional<std::string> description, std::optional<std::string> base);
Reply kpm_template_delete(Call&, std::string id);
Reply kpm_template_export(Call&, std::string id, std::string out_dir);
Reply kpm_template_import(Call&, std::string file);

}  // namespace orvane::kpm
