#pragma once
// The device description sent at sign-in and session registration: a label,
// the operating system and up to five hashed hardware identifiers. Raw values
// never leave this module; only their salted SHA-256 digests do.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/hardware.hpp"

namespace runtime {
class Runtime;
class Clock;
}  // namespace runtime

namespace orvane_launcher_core::hardware {

// Fixed 14-character label naming the hashing scheme and its version.
inline constexpr std::string_view domain_label = "orvane-hwid-v1";
static_assert(domain_label.size() == 14);

// Plain form of the service's `HardwareIds`; the app copies it into its
// boundary record. Raw (as read) or hashed (64 lower-case hex digits each).
struct HardwareIds {
  std::optional<std::string> machine_guid;
  std::optional<std::string> smbios_uuid;
  std::optional<std::string> baseboard_serial;
  std::optional<std::string> disk_serial;
  std::optional<std::string> cpu_id;

  // Each present component hashed; rejected values become absent.
  HardwareIds hashed() const;
  std::size_t component_count() const;

  friend bool operator==(const HardwareIds&, const HardwareIds&) = default;
};

// Plain form of `LauncherDeviceInput`.
struct LauncherDeviceInput {
  std::string label;
  std::string os = "windows";
  std::optional<HardwareIds> hardware;  // absent when unread or late

  friend bool operator==(const LauncherDeviceInput&, const LauncherDeviceInput&) = default;
};

// Removes space, '-', '.', ':', '_', '{' and '}'.
std::string strip_id_separators(std::string_view text);
// Trimmed and upper-cased; none for placeholders and degenerate values.
std::optional<std::string> normalize_component(std::string_view raw);
// SHA-256 of "<label>:<component>:<normalised value>", as lower-case hex.
std::optional<std::string> hash_component(std::string_view component, std::string_view raw);

// The raw identifiers this host offers, under the service's component names.
HardwareIds from_facts(const platform::HardwareFacts& facts);
// Hashed identifiers from raw facts; none when no component survives.
std::optional<HardwareIds> hardware_ids_from_facts(const platform::HardwareFacts& facts);
// Blocking: reads the machine and hashes its identifiers.
std::optional<HardwareIds> read_hardware_ids();

// One once-filled slot of hashed identifiers. The first read is bounded by
// `timeout` for asynchronous callers; a late read is not cancelled and fills
// the slot for the next caller.
class HardwareIdCache {
 public:
  using Reader = std::function<std::optional<HardwareIds>()>;
  static constexpr auto default_timeout = std::chrono::seconds(3);

  explicit HardwareIdCache(Reader reader = read_hardware_ids);

  // The process-wide cache over read_hardware_ids.
  static HardwareIdCache& process();

  bool filled() const { return filled_.load(std::memory_order_acquire); }
  // Blocking: reads on first use (once, even with concurrent callers), then copies.
  std::optional<HardwareIds> cached_hardware_ids();
  // Never fails: the cached value at once, else the read if it finishes in time.
  boost::asio::awaitable<std::optional<HardwareIds>> hardware_ids_with_timeout(
      runtime::Runtime& rt, runtime::Clock& clock, std::chrono::steady_clock::duration timeout = default_timeout);

 private:
  void read_once();
  // The race of the read against the timer; run on a strand of its own.
  boost::asio::awaitable<std::optional<HardwareIds>> read_with_timeout(runtime::Runtime& rt, runtime::Clock& clock,
                                                                       std::chrono::steady_clock::duration timeout);

  Reader reader_;
  std::once_flag once_;
  std::atomic<bool> filled_{false};
  std::optional<HardwareIds> value_;
};

// The computer's name: COMPUTERNAME, HOSTNAME, /etc/hostname, the host name,
// else "unknown"; the first non-blank one, trimmed.
std::string device_name();

// Label first, then the identifiers (bounded as above).
boost::asio::awaitable<LauncherDeviceInput> device_input(HardwareIdCache& cache, runtime::Runtime& rt,
                                                         runtime::Clock& clock);

}  // namespace orvane_launcher_core::hardware
