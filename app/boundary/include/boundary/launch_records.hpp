#pragma once
// The records of launching games, launch options and custom games.
// LaunchOverrides, CustomGame and NotificationSettings are the
// settings file's own records; here they travel compact.
//
//   auto req = records::from_value<boundary::LaunchRequest>(args.at("req"));
//   auto json = records::to_text(outcome);

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/library_records.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"

namespace boundary {

using orvane_launcher_core::settings::CustomGame;
using orvane_launcher_core::settings::LaunchOverrides;
using orvane_launcher_core::settings::NotificationSettings;

// The `req` of launch_game and dry_run_launch; `{}` is a valid request.
struct LaunchRequest {
  std::optional<std::string> profile_id;  // none: the game's selected profile
  std::vector<std::string> extra_args;

  friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

// What a launch started, or would start.
struct LaunchOutcome {
  bool spawned = false;
  std::optional<std::string> executable;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> working_dir;
  std::optional<std::string> profile_id;
  std::optional<std::string> note;

  friend bool operator==(const LaunchOutcome&, const LaunchOutcome&) = default;
};

inline constexpr std::string_view dry_run_note = "dry-run: no process spawned";

// One launch profile the page may offer.
struct ProfileChoice {
  std::string id;
  std::string name;

  friend bool operator==(const ProfileChoice&, const ProfileChoice&) = default;
};

// The only choice offered when no profile fits this machine's platform.
inline ProfileChoice custom_profile_choice() { return {"custom", "Custom executable"}; }

// get_launch_options and set_launch_options.
struct LaunchOptionsView {
  LaunchOverrides values;    // the profile with the user's overrides applied
  LaunchOverrides defaults;  // the profile's own values
  bool customized = false;

  friend bool operator==(const LaunchOptionsView&, const LaunchOptionsView&) = default;
};

// The `game` of add_custom_game and update_custom_game; the id is not part of it.
struct CustomGameInput {
  std::string name;
  std::string executable;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  std::map<std::string, std::string> env;

  friend bool operator==(const CustomGameInput&, const CustomGameInput&) = default;
};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::LaunchRequest> : Record<boundary::LaunchRequest> {
  using T = boundary::LaunchRequest;
  static constexpr std::string_view name = "LaunchRequest";
  // The launch request is read strictly, in a command argument too: a key
  // given twice is refused.
  static constexpr records::Repeats repeats = records::Repeats::Refuse;
  static constexpr auto fields =
      std::tuple(field<&T::profile_id>("profile_id").optional(), field<&T::extra_args>("extra_args").optional());
};

template <>
struct Codec<boundary::LaunchOutcome> : Record<boundary::LaunchOutcome> {
  using T = boundary::LaunchOutcome;
  static constexpr std::string_view name = "LaunchOutcome";
  static constexpr auto fields =
      std::tuple(field<&T::spawned>("spawned"), field<&T::executable>("executable"), field<&T::args>("args"),
                 field<&T::env>("env"), field<&T::working_dir>("working_dir"), field<&T::profile_id>("profile_id"),
                 field<&T::note>("note"));
};

template <>
struct Codec<boundary::ProfileChoice> : Record<boundary::ProfileChoice> {
  using T = boundary::ProfileChoice;
  static constexpr std::string_view name = "ProfileChoice";
  static constexpr auto fields = std::tuple(field<&T::id>("id"), field<&T::name>("name"));
};

template <>
struct Codec<boundary::LaunchOptionsView> : Record<boundary::LaunchOptionsView> {
  using T = boundary::LaunchOptionsView;
  static constexpr std::string_view name = "LaunchOptionsView";
  static constexpr auto fields =
      std::tuple(field<&T::values>("values"), field<&T::defaults>("defaults"), field<&T::customized>("customized"));
};

template <>
struct Codec<boundary::CustomGameInput> : Record<boundary::CustomGameInput> {
  using T = boundary::CustomGameInput;
  static constexpr std::string_view name = "CustomGameInput";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::executable>("executable"), field<&T::args>("args").optional(),
                 field<&T::working_dir>("working_dir").optional(), field<&T::env>("env").optional());
};

}  // namespace records
