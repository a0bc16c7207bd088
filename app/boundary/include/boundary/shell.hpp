/*
 * Holds two unrelated shapes: a flat status record that answers commands, and a progress payload
 * that is pushed as an event. The payload is a variant whose alternatives each have a record
 * codec, while the codec of the variant adds the "kind" key that tells the page which one it got.
 * The event constant binds the event's name to the payload type, so a sender cannot pair the name
 * with another type.
 */
#pragma once
// The shell's records that the page sees: the self-update status and the
// self-update download's progress events. Written only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "boundary/events.hpp"
#include "records/records.hpp"

namespace boundary {

// The answer of check_self_update and download_self_update; every key always written.
struct SelfUpdateStatus {
  bool available = false;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> notes;
  bool ready = false;
  // Like the other empty optionals of this record, no error is written as null, not left out.
  std::optional<std::string> error;
};

// The payload of self-update-progress, tagged by "kind".
struct SelfUpdateDownloading {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> content_length;  // null when the server announced no size
};
struct SelfUpdateFinished {
  std::uint64_t downloaded = 0;
};
using SelfUpdateProgress = std::variant<SelfUpdateDownloading, SelfUpdateFinished>;

// The template argument fixes the payload type, and the text is the name the page listens for.
inline constexpr Event<SelfUpdateProgress> self_update_progress_event{"self-update-progress"};

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::SelfUpdateStatus> : Record<boundary::SelfUpdateStatus> {
  using T = boundary::SelfUpdateStatus;
  static constexpr std::string_view name = "SelfUpdateStatus";
  static constexpr auto fields =
      std::tuple(field<&T::available>("available"), field<&T::current_version>("current_version"),
                 field<&T::latest_version>("latest_version"), field<&T::notes>("notes"), field<&T::ready>("ready"),
                 field<&T::error>("error"));
};

template <>
struct Codec<boundary::SelfUpdateDownloading> : Record<boundary::SelfUpdateDownloading> {
  using T = boundary::SelfUpdateDownloading;
  static constexpr std::string_view name = "Progress";
  // Names the variant and its alternative, not the C++ struct, so renaming SelfUpdateDownloading
  // leaves this text as it is.
  static constexpr std::string_view expecting = "struct variant SelfUpdateProgress::Progress";
  static constexpr auto fields =
      std::tuple(field<&T::downloaded>("downloaded"), field<&T::content_length>("content_length"));
};
template <>
struct Codec<boundary::SelfUpdateFinished> : Record<boundary::SelfUpdateFinished> {
  using T = boundary::SelfUpdateFinished;
  static constexpr std::string_view name = "Finished";
  static constexpr std::string_view expecting = "struct variant SelfUpdateProgress::Finished";
  static constexpr auto fields = std::tuple(field<&T::downloaded>("downloaded"));
};
template <>
struct Codec<boundary::SelfUpdateProgress> : Tagged<boundary::SelfUpdateProgress> {
  static constexpr std::string_view name = "SelfUpdateProgress";
  static constexpr std::string_view tag = "kind";
  // The words go by position in the variant: index 0, SelfUpdateDownloading, is "progress" and
  // index 1, SelfUpdateFinished, is "finished". Reordering one list without the other would label
  // the payloads wrongly.
  static constexpr std::array<std::string_view, 2> words = {"progress", "finished"};
};

}  // namespace records
