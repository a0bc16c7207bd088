#pragma once
// The game library's records: the service's library and branch replies as
// read, and the results of the library, update-check, install, installed-app
// and code-redemption commands as written to the page.
//
//   auto games = boundary::read_library_reply(body);   // positions in errors
//   auto json = records::to_text(boundary::UpdateCheck{boundary::UpToDate{"1.2.0"}});

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/records.hpp"

namespace boundary {

// One depot of a library entry, as the service lists it.
struct LibraryDepot {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<std::string> category;
  std::optional<bool> default_install;
  std::optional<std::string> platform;  // the service's word, passed through unchecked

  friend bool operator==(const LibraryDepot&, const LibraryDepot&) = default;
};

// One entry of the library: a service game, a custom game or an installed-only game.
struct LibraryGame {
  std::string id;
  std::optional<std::string> display_name;
  std::vector<LibraryDepot> depots;
  bool custom = false;
  bool installed_only = false;                   // left out when false
  std::optional<std::string> installed_version;  // left out when absent

  friend bool operator==(const LibraryGame&, const LibraryGame&) = default;
};

// One selectable branch of a game.
struct ClientBranch {
  std::string branch;
  std::string build_version;
  std::optional<std::string> description;
  std::string access;  // the service's access class, passed through

  friend bool operator==(const ClientBranch&, const ClientBranch&) = default;
};

// check_for_updates, tagged by "kind".
struct NotSignedIn {
  friend bool operator==(const NotSignedIn&, const NotSignedIn&) = default;
};
struct UpdateAvailable {
  std::optional<std::string> installed_version;  // null when not installed
  std::string available_version;
  std::uint64_t install_size_bytes = 0;
  std::uint64_t download_size_bytes = 0;
  bool older = false;          // left out when false
  bool files_present = false;  // left out when false

  friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};
struct UpToDate {
  std::string version;
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct UpdateCheckError {
  std::string message;
  friend bool operator==(const UpdateCheckError&, const UpdateCheckError&) = default;
};
struct CustomGameCheck {
  friend bool operator==(const CustomGameCheck&, const CustomGameCheck&) = default;
};
using UpdateCheck = std::variant<NotSignedIn, UpdateAvailable, UpToDate, UpdateCheckError, CustomGameCheck>;

// install_updates.
struct InstallOutcome {
  std::string version;
  std::string branch;
  std::string install_dir;  // text, not a path: cannot fail to write
  bool up_to_date_before = false;
  std::optional<std::string> installed_version_after;
  bool paused = false;
  bool discarded = false;

  friend bool operator==(const InstallOutcome&, const InstallOutcome&) = default;
};

// One registered installed game as list_apps shows it. The instants are
// written in UTC with "+00:00".
struct InstalledAppView {
  std::string app_id;
  std::string display_name;
  std::filesystem::path install_dir;  // a folder name that is not UTF-8 fails the write
  std::optional<std::string> installed_version;
  records::Instant installed_at{};
  records::Instant last_updated_at{};
  bool exists = false;
  std::optional<std::uint64_t> size_bytes;  // null when it could not be measured

  friend bool operator==(const InstalledAppView&, const InstalledAppView&) = default;
};

// What the service granted for a redeemed code. `kind` is "game" or "depot",
// or any other word of the service unchanged.
struct EntitlementRedemption {
  std::string kind;
  std::string game_id;
  std::optional<std::string> depot_id;

  friend bool operator==(const EntitlementRedemption&, const EntitlementRedemption&) = default;
};

inline constexpr std::string_view redemption_kind_game = "game";
inline constexpr std::string_view redemption_kind_depot = "depot";

// The bodies of GET /v1/client/library and GET /v1/client/branches: one JSON
// array each. Errors carry their line and column.
std::expected<std::vector<LibraryGame>, records::Error> read_library_reply(std::string_view body);
std::expected<std::vector<ClientBranch>, records::Error> read_branches_reply(std::string_view body);

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::LibraryDepot> : Record<boundary::LibraryDepot> {
  using T = boundary::LibraryDepot;
  static constexpr std::string_view name = "LibraryDepot";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::display_name>("display_name").optional().array_required_place(),
                 field<&T::category>("category").optional(), field<&T::default_install>("default_install").optional(),
                 field<&T::platform>("platform").optional());
};

template <>
struct Codec<boundary::LibraryGame> : Record<boundary::LibraryGame> {
  using T = boundary::LibraryGame;
  static constexpr std::string_view name = "LibraryGame";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::display_name>("display_name").optional().array_required_place(),
                 field<&T::depots>("depots").optional(), field<&T::custom>("custom").optional(),
                 field<&T::installed_only>("installed_only").optional().omit_if_false(),
                 field<&T::installed_version>("installed_version").optional().omit_if_absent());
};

// `description` may be absent by key, but `access` follows it, so the array
// form always has four places.
template <>
struct Codec<boundary::ClientBranch> : Record<boundary::ClientBranch> {
  using T = boundary::ClientBranch;
  static constexpr std::string_view name = "ClientBranch";
  static constexpr auto fields =
      std::tuple(field<&T::branch>("branch"), field<&T::build_version>("build_version"),
                 field<&T::description>("description").optional(), field<&T::access>("access"));
};

template <>
struct Codec<boundary::NotSignedIn> : Record<boundary::NotSignedIn> {
  static constexpr std::string_view name = "NotSignedIn";
  static constexpr std::string_view expecting = "struct variant UpdateCheck::NotSignedIn";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::UpdateAvailable> : Record<boundary::UpdateAvailable> {
  using T = boundary::UpdateAvailable;
  static constexpr std::string_view name = "Available";
  static constexpr std::string_view expecting = "struct variant UpdateCheck::Available";
  static constexpr auto fields = std::tuple(
      field<&T::installed_version>("installed_version"), field<&T::available_version>("available_version"),
      field<&T::install_size_bytes>("install_size_bytes"), field<&T::download_size_bytes>("download_size_bytes"),
      field<&T::older>("older").optional().omit_if_false(),
      field<&T::files_present>("files_present").optional().omit_if_false());
};
template <>
struct Codec<boundary::UpToDate> : Record<boundary::UpToDate> {
  using T = boundary::UpToDate;
  static constexpr std::string_view name = "UpToDate";
  static constexpr std::string_view expecting = "struct variant UpdateCheck::UpToDate";
  static constexpr auto fields = std::tuple(field<&T::version>("version"));
};
template <>
struct Codec<boundary::UpdateCheckError> : Record<boundary::UpdateCheckError> {
  using T = boundary::UpdateCheckError;
  static constexpr std::string_view name = "Error";
  static constexpr std::string_view expecting = "struct variant UpdateCheck::Error";
  static constexpr auto fields = std::tuple(field<&T::message>("message"));
};
template <>
struct Codec<boundary::CustomGameCheck> : Record<boundary::CustomGameCheck> {
  static constexpr std::string_view name = "Custom";
  static constexpr std::string_view expecting = "struct variant UpdateCheck::Custom";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::UpdateCheck> : Tagged<boundary::UpdateCheck> {
  static constexpr std::string_view name = "UpdateCheck";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 5> words = {"not_signed_in", "available", "up_to_date", "error",
                                                            "custom"};
};

template <>
struct Codec<boundary::InstallOutcome> : Record<boundary::InstallOutcome> {
  using T = boundary::InstallOutcome;
  static constexpr std::string_view name = "InstallOutcome";
  static constexpr auto fields = std::tuple(
      field<&T::version>("version"), field<&T::branch>("branch"), field<&T::install_dir>("install_dir"),
      field<&T::up_to_date_before>("up_to_date_before"), field<&T::installed_version_after>("installed_version_after"),
      field<&T::paused>("paused"), field<&T::discarded>("discarded"));
};

template <>
struct Codec<boundary::InstalledAppView> : Record<boundary::InstalledAppView> {
  using T = boundary::InstalledAppView;
  using Colon = Rfc3339<OffsetStyle::Colon>;
  static constexpr std::string_view name = "InstalledAppView";
  static constexpr auto fields = std::tuple(
      field<&T::app_id>("app_id"), field<&T::display_name>("display_name"), field<&T::install_dir>("install_dir"),
      field<&T::installed_version>("installed_version"), field<&T::installed_at>("installed_at").with<Colon>(),
      field<&T::last_updated_at>("last_updated_at").with<Colon>(), field<&T::exists>("exists"),
      field<&T::size_bytes>("size_bytes"));
};

template <>
struct Codec<boundary::EntitlementRedemption> : Record<boundary::EntitlementRedemption> {
  using T = boundary::EntitlementRedemption;
  static constexpr std::string_view name = "EntitlementRedemption";
  static constexpr auto fields =
      std::tuple(field<&T::kind>("kind"), field<&T::game_id>("game_id"), field<&T::depot_id>("depot_id"));
};

}  // namespace records
