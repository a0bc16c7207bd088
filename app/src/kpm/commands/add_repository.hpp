#pragma once
// Adding a repository by the URL of its listing, with the request headers its
// downloads need: the listing is fetched and checked first, then the entry,
// its header values (in the credential store when there is one, else in
// config.json) and optionally its trust are saved, and the new entry's view
// comes back as the repository list shows it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_listing_records.hpp"
#include "core/command.hpp"
#include "kpm/commands/repositories.hpp"
#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

using HeaderPair = std::pair<std::string, std::string>;

// A [name, value] pair of text, as the page sends header pairs.
struct TextPair {
  std::string name;
  std::string value;
};

// The headers as the request and config.json take them: names and values
// trimmed, pairs with an empty name dropped, order kept.
std::vector<HeaderPair> normalise_header_pairs(std::vector<HeaderPair> pairs);

// A coroutine: it takes its arguments by value, as the caller's temporaries
// are gone by the time it runs.
boost::asio::awaitable<std::expected<boundary::kpm::RepositoryView, std::string>> add_repository(
    LauncherParts launcher, std::string url, std::vector<HeaderPair> headers, bool approve,
    SaveConfig save = save_config);

boost::asio::awaitable<Reply> kpm_add_repository(Call& call, std::string url, std::vector<TextPair> headers,
                                                 bool approve);

}  // namespace orvane::kpm

// Read from a two-element array of strings only.
template <>
struct records::Codec<orvane::kpm::TextPair> {
  static constexpr std::string_view expecting = "a tuple of size 2";
  static bool read(Reader& r, orvane::kpm::TextPair& out) {
    if (!r.begin_array(expecting)) return false;
    std::string* parts[2] = {&out.name, &out.value};
    std::size_t count = 0;
    bool ok = true;
    for (;;) {
      bool has = false;
      if (!r.next_element(has)) {
        ok = false;
        break;
      }
      if (!has) break;
      if (count == 2) {
        ok = r.fail(invalid_length(3, expecting));
        break;
      }
      if (!r.read_string(*parts[count++])) {
        ok = false;
        break;
      }
    }
    if (ok && count < 2) ok = r.fail(invalid_length(count, expecting));
    return r.finish(ok, true);
  }
  static void write(Writer& w, const orvane::kpm::TextPair& v) {
    w.begin_array();
    w.string(v.name);
    w.string(v.value);
    w.end_array();
  }
  static void shape(Shapes& s) { s.tuple({&shape_of<std::string>, &shape_of<std::string>}); }
};

template <>
struct orvane::ParamKind<std::vector<orvane::kpm::TextPair>> {
  static constexpr std::string_view text = "[string, string][]";
};
