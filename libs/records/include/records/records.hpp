#pragma once

// records: the one JSON reader and writer for every record that crosses a
// boundary (command arguments and results, events, settings and state files,
// service replies, IPC messages, package-manager files), with the exact error
// texts and positions the records promise.
//
// ---------------------------------------------------------------------------
// Usage
//
//   #include <records/records.hpp>
//
//   struct CustomGameInput {
//     std::string name;
//     std::string executable;
//     std::vector<std::string> args;
//     std::optional<std::string> working_dir;
//     std::map<std::string, std::string> env;   // written in ascending byte order
//   };
//
//   template <>
//   struct records::Codec<CustomGameInput> : records::Record<CustomGameInput> {
//     static constexpr std::string_view name = "CustomGameInput";   // "struct CustomGameInput"
//     static constexpr auto fields = std::tuple(
//         field<&CustomGameInput::name>("name"),                    // required
//         field<&CustomGameInput::executable>("executable"),
//         field<&CustomGameInput::args>("args").optional(),          // absent -> {}
//         field<&CustomGameInput::working_dir>("working_dir").optional().omit_if_absent(),
//         field<&CustomGameInput::env>("env").optional());
//   };
//
//   auto game = records::from_text<CustomGameInput>(body);   // JSON text: positions
//   auto game = records::from_value<CustomGameInput>(args);  // parsed value: no positions
//   auto game = records::from_argument<CustomGameInput>(v);  // a command argument: a key
//                                                            // repeated by name takes the later value
//   if (!game) log(game.error().message());   // "missing field `name` at line 1 column 2"
//   auto json = records::to_text(*game);                      // compact, declaration order
//   auto file = records::to_text(settings, records::Layout::Pretty);   // stored files
//   std::string line = records::debug(*game); // CustomGameInput { name: "x", ... }
//
// Field modifiers (see Field in codec.hpp):
//   .optional()               absent (or left off the end of the array form) -> Type{}
//   .or_else(fn)              absent -> fn()  (e.g. a switch that defaults to true)
//   .array_required_place()   optional by key, but its array place is required
//   .alias("extra_args")      a second name; both names together are a repeated key
//   .omit_if_absent() / .omit_if_false() / .omit_if_empty()   left out when writing
//   .read_only()              read, never written (legacy keys)
//   .with<MyCodec>()          another codec for this one field
// Record options (static members of the specialisation):
//   expecting = "struct variant ChangeOp::Add"   other expectation text
//   object_only = true                           no array form
//   other_keys = &T::other                       unknown keys kept in an
//                                                OrderedMap<Value> and written after
//                                                the record's own keys
//   repeats = Repeats::LaterWins                 a repeated key takes the later
//                                                value instead of "duplicate field"
//   repeats = Repeats::Refuse                    refused in a command argument too
//
// Reading rules applied by Record: keys in any order, unknown keys skipped (at
// any depth, without recursion), a known key twice -> "duplicate field `k`",
// the first missing required key in declaration order -> "missing field `k`",
// the array form with "invalid length N, expected struct X with M elements";
// an over-long array gives "trailing characters" in text and "invalid length
// N, expected fewer elements in array" from a parsed value. `null` reads as
// absent only for std::optional.
//
// Value types: bool, every integer width ("u32", "i64"... in messages, range
// checked), double, std::string, std::filesystem::path (writing a path that
// is not UTF-8 fails with "path contains invalid UTF-8 characters"),
// std::optional, std::vector ("a sequence"), std::map<std::string, V> (sorted,
// later key wins), OrderedMap<V> (document order, first position, later value),
// Value (generic; written with sorted keys at every depth), Object, RawJson
// (exact text, syntax checked only), Instant (RFC 3339 text read with "Z" or an
// offset and kept in UTC; written with "Z", or "+00:00" through
// .with<Rfc3339<OffsetStyle::Colon>>()).
//
// Choices:
//   Words<E>      plain words: "windows" or {"windows":null}
//                   static constexpr std::array words = {Word<Platform>{Platform::Windows, "windows"}, ...};
//   Open<E>       a service enumeration: a known word of Codec<E>, or any text kept
//   External<V>   std::variant: "unplaced" or {"placed":{"path":...}}; unit
//                 alternatives use Unit<T>
//   Tagged<V>     std::variant of records, internally tagged: {"kind":"add",...}
//                   static constexpr std::string_view name = "ChangeOp", tag = "kind";
//                   static constexpr std::array<std::string_view, N> words = {...};
//   Untagged<V>   std::variant tried in order; none fits ->
//                 "data did not match any variant of untagged enum <name>"
//
// Hand-written codecs use the Reader directly (reader.hpp): begin_record /
// next_key / next_element / finish, the read_* scalars, skip(), and fail() for
// their own texts, and records::read_members(r, member) for a map's walk; policies differ per codec, not per parser (for example a
// record refuses a repeated key while an OrderedMap inside it keeps the later
// value). Generic writing: Writer (writer.hpp) streams objects and arrays;
// records::read(r, x), records::write(w, x) and records::write_field(w, "k", x)
// call the codec of x's type from hand-written code.
//
// Depth: arrays and objects that are built nest at most 127 levels (the 128th
// gives "recursion limit exceeded"); skipped values and raw text are scanned
// without limit and without recursion.
// ---------------------------------------------------------------------------

#include "records/codec.hpp"
#include "records/error.hpp"
#include "records/instant.hpp"
#include "records/reader.hpp"
#include "records/value.hpp"
#include "records/writer.hpp"
