// links: records orvane_boundary orvane_launcher_core
// Feeds arbitrary bytes to the strict JSON reader, as a generic value and as
// a few real records that come from outside (the stored session, the
// settings file, the service's profile answer). Whatever reads must write
// back and read again to the same thing. A generic object is a map whose
// keys are written sorted, so values compare by their written text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "boundary/session_records.hpp"
#include "orvane-launcher-core/session.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"

namespace {

// A read that fails must say why; one that succeeds must survive a write and
// a second read, and the second write must equal the first.
template <class T, class Read, class Write>
void round_trip(std::string_view bytes, Read read, Write write) {
  auto first = read(bytes);
  if (!first) {
    if (first.error().message().empty()) std::abort();
    return;
  }
  const std::string text = write(*first);
  auto second = read(text);
  if (!second) std::abort();
  if (write(*second) != text) std::abort();
}

template <class T>
void record(std::string_view bytes) {
  round_trip<T>(
      bytes, [](std::string_view t) { return records::from_text<T>(t); },
      [](const T& v) {
        auto text = records::to_text(v);
        if (!text) std::abort();  // what was read is always writable
        return *text;
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto value = records::parse(bytes)) {
    auto text = records::to_text(*value);
    if (!text) std::abort();
    auto again = records::parse(*text);
    if (!again || records::to_text(*again) != *text) std::abort();
  } else if (value.error().message().empty()) {
    std::abort();
  }

  namespace session = orvane_launcher_core::session;
  namespace settings = orvane_launcher_core::settings;
  round_trip<session::Session>(
      bytes, [](std::string_view t) { return session::from_stored_json(t); },
      [](const session::Session& s) { return session::to_stored_json(s); });
  round_trip<settings::Settings>(
      bytes, [](std::string_view t) { return settings::from_file_text(t); },
      [](const settings::Settings& s) {
        auto text = settings::to_file_text(s);
        if (!text) std::abort();
        return *text;
      });
  record<boundary::Profile>(bytes);
  record<boundary::LauncherMeData>(bytes);
  return 0;
}
