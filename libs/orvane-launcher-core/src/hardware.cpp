/*
 * Gathers hardware identifiers and a device name to describe this machine. Raw facts are
 * normalised and hashed one by one, and a blank or placeholder value drops out instead of being
 * hashed. HardwareIdCache runs its reader under call_once and keeps the answer, even when that
 * answer is "none". Callers that cannot block use the timed variant, which races the read against
 * a clock; a read that loses still runs on and fills the cache for a later call. device_input
 * joins the ids to the device name.
 */
#include "orvane-launcher-core/hardware.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <openssl/sha.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "logging/logging.hpp"
#include "platform/read_file.hpp"
#include "records/utf8.hpp"
#include "runtime/cancel.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane_launcher_core::hardware {
namespace {

constexpr std::string_view log_target = "orvane_launcher_core::hardware";

// Values firmware and vendors put where they have no real identifier.
constexpr std::array<std::string_view, 28> placeholders = {
    "TO BE FILLED BY O.E.M.",
    "TO BE FILLED BY OEM",
    "DEFAULT STRING",
    "DEFAULT",
    "NONE",
    "NULL",
    "N/A",
    "NA",
    "NOT APPLICABLE",
    "NOT AVAILABLE",
    "NOT SPECIFIED",
    "NOT SETTABLE",
    "NOT DEFINED",
    "UNKNOWN",
    "INVALID",
    "OEM",
    "O.E.M.",
    "SYSTEM SERIAL NUMBER",
    "SYSTEM PRODUCT NAME",
    "BASE BOARD SERIAL NUMBER",
    "BASEBOARD SERIAL NUMBER",
    "SERIAL NUMBER",
    "SERIALNUMBER",
    "CHASSIS SERIAL NUMBER",
    "123456789",
    "1234567890",
    "0123456789",
    "03000200-0400-0500-0006-000700080009",
};

bool is_separator(char c) { return c == ' ' || c == '-' || c == '.' || c == ':' || c == '_' || c == '{' || c == '}'; }

// Trims Unicode white space (the White_Space property) from both ends.
icu::UnicodeString trim_unicode(const icu::UnicodeString& s) {
  // Both loops step by whole code points, not UTF-16 units, so a character stored as a surrogate
  // pair is never cut in half.
  int32_t begin = 0;
  int32_t end = s.length();
  while (begin < end) {
    const UChar32 c = s.char32At(begin);
    if (!u_isUWhiteSpace(c)) break;
    begin += U16_LENGTH(c);
  }
  while (end > begin) {
    const int32_t at = s.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(s.char32At(at))) break;
    end = at;
  }
  return icu::UnicodeString(s, begin, end - begin);
}

std::string trim_text(std::string_view raw) {
  std::string out;
  trim_unicode(icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), static_cast<int32_t>(raw.size()))))
      .toUTF8String(out);
  return out;
}

// Treats text of only white space as missing, which lets device_name go on to its next source.
std::optional<std::string> non_blank(std::optional<std::string> v) {
  if (!v) return std::nullopt;
  std::string t = trim_text(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

// Unset or not UTF-8: nothing, so that the next source is asked.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !records::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string strip_id_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_separator(c)) out.push_back(c);
  }
  return out;
}

// The separators are removed only to judge the value; the returned text keeps them. " ab-12 "
// becomes "AB-12", while "0000-0000" strips to eight zeros and is refused, as is a value of only F
// or of only separators. Placeholders are compared with the unstripped upper-case text and must
// match it whole.
std::optional<std::string> normalize_component(std::string_view raw) {
  icu::UnicodeString u =
      trim_unicode(icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), static_cast<int32_t>(raw.size()))));
  u.toUpper(icu::Locale::getRoot());
  std::string normalised;
  u.toUTF8String(normalised);

  const std::string stripped = strip_id_separators(normalised);
  if (stripped.empty()) return std::nullopt;
  if (stripped.find_first_not_of('0') == std::string::npos) return std::nullopt;
  if (stripped.find_first_not_of('F') == std::string::npos) return std::nullopt;
  for (std::string_view p : placeholders) {
    if (normalised == p) return std::nullopt;
  }
  return normalised;
}

// Hashes "label:component:VALUE", so the same serial reported for two components gives two
// different hashes. A change to the label, a component name or the normalisation changes the
// resulting ids for the same hardware.
std::optional<std::string> hash_component(std::string_view component, std::string_view raw) {
  auto value = normalize_component(raw);
  if (!value) return std::nullopt;
  std::string text;
  text.reserve(domain_label.size() + component.size() + value->size() + 2);
  text.append(domain_label).append(":").append(component).append(":").append(*value);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    // High half of the byte first: 0xAF becomes "af", and the 32 bytes become 64 characters.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

HardwareIds HardwareIds::hashed() const {
  auto one = [](std::string_view name, const std::optional<std::string>& raw) -> std::optional<std::string> {
    if (!raw) return std::nullopt;
    return hash_component(name, *raw);
  };
  HardwareIds out;
  // The quoted names go into the hash, so they must stay as they are even if a field is renamed.
  out.machine_guid = one("machine_guid", machine_guid);
  out.smbios_uuid = one("smbios_uuid", smbios_uuid);
  out.baseboard_serial = one("baseboard_serial", baseboard_serial);
  out.disk_serial = one("disk_serial", disk_serial);
  out.cpu_id = one("cpu_id", cpu_id);
  return out;
}

std::size_t HardwareIds::component_count() const {
  return static_cast<std::size_t>(machine_guid.has_value()) + smbios_uuid.has_value() + baseboard_serial.has_value() +
         disk_serial.has_value() + cpu_id.has_value();
}

HardwareIds from_facts(const platform::HardwareFacts& facts) {
  HardwareIds raw;
  raw.machine_guid = facts.machine_id;
  raw.smbios_uuid = facts.smbios_uuid;
  raw.baseboard_serial = facts.board_serial;
  raw.disk_serial = facts.system_disk_serial;
  raw.cpu_id = facts.processor_id;
  return raw;
}

std::optional<HardwareIds> hardware_ids_from_facts(const platform::HardwareFacts& facts) {
  HardwareIds ids = from_facts(facts).hashed();
  // No usable component counts as no ids, so callers need not tell an empty set from a missing
  // one.
  if (ids.component_count() == 0) return std::nullopt;
  return ids;
}

std::optional<HardwareIds> read_hardware_ids() { return hardware_ids_from_facts(platform::read_hardware_facts()); }

HardwareIdCache::HardwareIdCache(Reader reader) : reader_(std::move(reader)) {}

HardwareIdCache& HardwareIdCache::process() {
  static HardwareIdCache cache;
  return cache;
}

void HardwareIdCache::read_once() {
  const auto start = std::chrono::steady_clock::now();
  value_ = reader_();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  // Whole seconds and the rest are added separately: 1.234567 s gives 1 * 1000 + 234 = 1234.
  const long long elapsed_ms = secs.count() * 1000 + nanos.count() / 1'000'000;
  LOG_INFO(
      log_target, "read hardware ids",
      {{"components", static_cast<long long>(value_ ? value_->component_count() : 0)}, {"elapsed_ms", elapsed_ms}});
  // Comes after the write to value_, so code that sees the flag through an acquire load can read
  // value_ without going through call_once. If the reader throws, this is not reached and
  // call_once lets a later call try again.
  filled_.store(true, std::memory_order_release);
}

// Blocks for as long as the read takes; callers that arrive during the first read wait for it too.
std::optional<HardwareIds> HardwareIdCache::cached_hardware_ids() {
  std::call_once(once_, [this] { read_once(); });
  return value_;
}

namespace {

// What the detached read hands back to whoever still waits for it.
struct ReadOutcome {
  // A cancel token serving as a one-time "finished" signal. It is raised after value or error has
  // been stored, so a waiter woken by it finds them set.
  runtime::CancelToken done;
  std::optional<HardwareIds> value;
  std::optional<std::string> error;
};

// The cache and the runtime are plain pointers and must outlive this detached task, whereas the
// outcome is shared because the waiter may leave first. Exceptions are caught here so that the
// signal is still raised; otherwise a failed read would look like a slow one.
boost::asio::awaitable<void> read_in_pool(HardwareIdCache* cache, runtime::Runtime* rt,
                                          std::shared_ptr<ReadOutcome> outcome) {
  try {
    auto run = rt->blocking([cache] { return cache->cached_hardware_ids(); });
    auto v = co_await std::move(run);
    outcome->value = std::move(v);
  } catch (const std::exception& e) {
    outcome->error = e.what();
  } catch (...) {
    outcome->error = "unknown error";
  }
  outcome->done.cancel();
}

}  // namespace

boost::asio::awaitable<std::optional<HardwareIds>> HardwareIdCache::hardware_ids_with_timeout(
    runtime::Runtime& rt, runtime::Clock& clock, std::chrono::steady_clock::duration timeout) {
  // Once the cache is filled, the answer needs neither a pool thread nor a timer.
  if (filled()) co_return value_;
  // The race below completes on two workers at once unless it has a strand.
  auto racing = runtime::on_own_strand(read_with_timeout(rt, clock, timeout));
  co_return co_await std::move(racing);
}

boost::asio::awaitable<std::optional<HardwareIds>> HardwareIdCache::read_with_timeout(
    runtime::Runtime& rt, runtime::Clock& clock, std::chrono::steady_clock::duration timeout) {
  using namespace boost::asio::experimental::awaitable_operators;

  auto outcome = std::make_shared<ReadOutcome>();
  try {
    // The read runs detached so that giving up on it leaves it running.
    rt.spawn(read_in_pool(this, &rt, outcome));
    auto finished = outcome->done.cancelled();
    auto timer = clock.sleep_for(timeout);
    auto race = std::move(finished) || std::move(timer);
    auto won = co_await std::move(race);
    // The index follows the order of the operands: 0 is the finished read, 1 the timer. After a
    // timeout the outcome is left alone, since the detached read may still write to it.
    if (won.index() == 1) {
      LOG_INFO(log_target, "reading hardware ids is taking too long; sending none this time");
      co_return std::nullopt;
    }
  } catch (const std::exception& e) {
    outcome->error = e.what();
  }
  if (outcome->error) {
    LOG_WARN(log_target, "reading hardware ids failed; sending none", {{"error", *outcome->error}});
    co_return std::nullopt;
  }
  co_return outcome->value;
}

// The first source with a non-blank answer wins, and "unknown" makes sure the caller always gets a
// label.
std::string device_name() {
  if (auto v = non_blank(env("COMPUTERNAME"))) return *v;
  if (auto v = non_blank(env("HOSTNAME"))) return *v;
  if (auto text = platform::read_file("/etc/hostname")) {
    if (auto v = non_blank(std::move(*text))) return *v;
  }
  // What `hostname` would print, without starting a process for it.
  std::array<char, 256> buf{};
  // One byte less than the buffer is offered: the array starts as zeros, so its last byte ends the
  // string even if a long name was cut off without a terminator.
  if (::gethostname(buf.data(), buf.size() - 1) == 0) {
    if (auto v = non_blank(std::string(buf.data()))) return *v;
  }
  return "unknown";
}

// The label is set whatever happens to the ids; a timeout or a failed read only leaves the
// hardware part empty.
boost::asio::awaitable<LauncherDeviceInput> device_input(HardwareIdCache& cache, runtime::Runtime& rt,
                                                         runtime::Clock& clock) {
  LauncherDeviceInput input;
  input.label = device_name();
  auto ids = cache.hardware_ids_with_timeout(rt, clock);
  input.hardware = co_await std::move(ids);
  co_return input;
}

}  // namespace orvane_launcher_core::hardware
