/*
 * Checks how raw machine identifiers become hashed records and how a cache hands those records
 * out. Raw text is normalised, hashed per component and gathered into one record, and an unusable
 * value drops out at the first of these steps. The cache takes its reader as a callable, so the
 * tests can hold it back, make it throw or count its calls. Time comes from a manual clock, which
 * lets a timeout fire without real waiting.
 */
#include "orvane-launcher-core/hardware.hpp"

#include <atomic>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "logging/capture.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace hw = orvane_launcher_core::hardware;
using namespace std::chrono_literals;

namespace {

// Works out the expected digest directly with OpenSSL, so the hash test does not lean on the code
// it checks. Each byte becomes two lower-case digits, high half first: 0x4C gives "4c", and 32
// bytes give 64 characters.
std::string sha256_hex(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  std::string out;
  static constexpr char digits[] = "0123456789abcdef";
  for (unsigned char b : d) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

}  // namespace

TEST(Hardware, NormaliseRejectsPlaceholdersAndDegenerateValues) {
  struct Case {
    const char* raw;
    std::optional<std::string> want;
  };
  // A placeholder has to match the whole trimmed value, so "n/a" is rejected while "N/A 1" passes.
  // "{-}" is rejected because it holds nothing but separators. Trimming also covers the Unicode
  // blanks U+00A0 and U+3000.
  const Case cases[] = {
      {"To be filled by O.E.M.", std::nullopt},
      {"n/a", std::nullopt},
      {"  none\t", std::nullopt},
      {"03000200-0400-0500-0006-000700080009", std::nullopt},
      {"00000000-0000-0000-0000-000000000000", std::nullopt},
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", std::nullopt},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", std::nullopt},
      {"{-}", std::nullopt},
      {" \t ", std::nullopt},
      {"", std::nullopt},
      {"N/A 1", "N/A 1"},
      {"\u00a0 4c4c4544-0042 \u3000", "4C4C4544-0042"},
      {"stra\u00dfe", "STRASSE"},  // full upper-casing
      {"{ab:cd}", "{AB:CD}"},      // separators stay in the value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hw::normalize_component(c.raw), c.want) << c.raw;
  }
  // Stripping takes out braces, dashes, dots, colons, underscores and blanks but leaves the case
  // of the letters alone.
  EXPECT_EQ(hw::strip_id_separators("{a-b.c:d_e f}"), "abcdef");
}

TEST(Hardware, HashIgnoresCaseAndSurroundingBlanksButNotSeparators) {
  const auto a = hw::hash_component("smbios_uuid", "4c4c4544-0042");
  const auto b = hw::hash_component("smbios_uuid", "  4C4C4544-0042 \n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  // Pins the exact text that is hashed: a prefix, the component name and the normalised value,
  // joined by colons. Changing any part of it would give the same machine a different hash.
  EXPECT_EQ(*a, sha256_hex("orvane-hwid-v1:smbios_uuid:4C4C4544-0042"));
  EXPECT_NE(a, hw::hash_component("smbios_uuid", "4C4C45440042"));
  // The component name is part of the hashed text.
  EXPECT_NE(a, hw::hash_component("cpu_id", "4C4C4544-0042"));
  EXPECT_EQ(hw::hash_component("baseboard_serial", "Default string"), std::nullopt);
}

TEST(Hardware, RecordFromFactsHashesAndDropsAbsentComponents) {
  platform::HardwareFacts facts;
  facts.machine_id = "0a1b2c3d4e5f";
  facts.board_serial = "To be filled by O.E.M.";
  facts.processor_id = "BFEBFBFF000906EA";
  facts.system_disk_serial = "n/a";
  const auto ids = hw::hardware_ids_from_facts(facts);
  ASSERT_TRUE(ids);
  // Two of the four facts are placeholders and `smbios_uuid` was not set, so two of the five
  // components remain.
  EXPECT_EQ(ids->component_count(), 2u);
  EXPECT_EQ(ids->machine_guid, hw::hash_component("machine_guid", "0A1B2C3D4E5F"));
  EXPECT_EQ(ids->cpu_id, hw::hash_component("cpu_id", "BFEBFBFF000906EA"));
  EXPECT_FALSE(ids->smbios_uuid);
  EXPECT_FALSE(ids->baseboard_serial);
  EXPECT_FALSE(ids->disk_serial);

  // Nothing usable: no record at all rather than five nulls.
  platform::HardwareFacts junk;
  junk.machine_id = "";
  junk.smbios_uuid = "00000000-0000-0000-0000-000000000000";
  junk.board_serial = "N/A";
  EXPECT_EQ(hw::hardware_ids_from_facts(junk), std::nullopt);
  EXPECT_EQ(hw::hardware_ids_from_facts({}), std::nullopt);
}

TEST(Hardware, SlowFirstReadSendsNoneThenLaterCallGetsCachedRecord) {
  logging::LogCapture logs;
  // Holds the reader inside its call until the test has seen the timeout, so the first read is
  // certain to be late.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> calls{0};
  hw::HardwareIds record;
  record.cpu_id = std::string(64, 'a');
  // The cache outlives the runtime, whose pool still runs the late read.
  hw::HardwareIdCache cache([&]() -> std::optional<hw::HardwareIds> {
    ++calls;
    opened.wait();
    return record;
  });
  runtime::ManualClock clock;
  {
    runtime::Runtime rt(2);
    // `block_on` occupies the test's own thread, so another one has to move the clock. It first
    // waits until the timeout is asleep on the clock; time advanced before that would not count
    // towards the sleep, and the call would hang.
    std::thread advancer([&] {
      clock.wait_for_sleepers(1);
      clock.advance(3s);
    });
    auto first = rt.block_on(cache.hardware_ids_with_timeout(rt, clock));
    advancer.join();
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(logs.find("reading hardware ids is taking too long; sending none this time").size(), 1u);
    EXPECT_FALSE(cache.filled());

    // Opened only after the check that the cache is still empty; any earlier and the read could
    // fill it first.
    gate.set_value();
    EXPECT_EQ(cache.cached_hardware_ids(), record);  // waits for the read still running
    ASSERT_TRUE(cache.filled());

    // The clock never moves again: this returns without waiting.
    auto later = rt.block_on(cache.hardware_ids_with_timeout(rt, clock));
    EXPECT_EQ(later, record);
    EXPECT_EQ(clock.sleepers(), 0u);
  }
  // One call in total shows that the blocking lookup joined the late read instead of starting a
  // second one.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(logs.find("read hardware ids").size(), 1u);
}

TEST(Hardware, ReadInTimeIsReturnedAndFailedReadGivesNone) {
  logging::LogCapture logs;
  runtime::ManualClock clock;
  hw::HardwareIds record;
  record.machine_guid = std::string(64, 'b');
  hw::HardwareIdCache fast([&] { return std::optional(record); });
  // The exception must not reach the caller: the cache turns it into an empty result and a single
  // warning. The clock never moves in this test, so neither result can come from the timeout.
  hw::HardwareIdCache failing([]() -> std::optional<hw::HardwareIds> { throw std::runtime_error("boom"); });
  {
    runtime::Runtime rt(2);
    EXPECT_EQ(rt.block_on(fast.hardware_ids_with_timeout(rt, clock)), record);
    EXPECT_EQ(rt.block_on(failing.hardware_ids_with_timeout(rt, clock)), std::nullopt);
  }
  const auto warned = logs.find("reading hardware ids failed; sending none");
  ASSERT_EQ(warned.size(), 1u);
}

TEST(Hardware, DeviceInputTakesTrimmedComputerNameAndSkipsBlankOnes) {
  const char* old_cn = std::getenv("COMPUTERNAME");
  const char* old_hn = std::getenv("HOSTNAME");
  // Copied into strings because a later `setenv` may invalidate the pointer that `getenv`
  // returned.
  const std::optional<std::string> saved_cn = old_cn ? std::optional<std::string>(old_cn) : std::nullopt;
  const std::optional<std::string> saved_hn = old_hn ? std::optional<std::string>(old_hn) : std::nullopt;

  ::setenv("COMPUTERNAME", "  DESKTOP-1  ", 1);
  runtime::ManualClock clock;
  // A reader that finds nothing leaves only the hardware part empty; the label and system name are
  // still filled in.
  hw::HardwareIdCache empty([] { return std::optional<hw::HardwareIds>{}; });
  {
    runtime::Runtime rt(2);
    const auto input = rt.block_on(hw::device_input(empty, rt, clock));
    EXPECT_EQ(input.label, "DESKTOP-1");
    EXPECT_EQ(input.os, "windows");
    EXPECT_EQ(input.hardware, std::nullopt);
  }
  ::setenv("COMPUTERNAME", " \t ", 1);
  ::setenv("HOSTNAME", "box-7\n", 1);
  EXPECT_EQ(hw::device_name(), "box-7");
  ::setenv("COMPUTERNAME", "DESK\xff\xfeTOP", 1);  // not UTF-8: gives way as blanks do
  EXPECT_EQ(hw::device_name(), "box-7");
  ::unsetenv("COMPUTERNAME");
  ::unsetenv("HOSTNAME");
  // With both variables gone the name must still come from somewhere, as an empty one is not
  // allowed.
  EXPECT_FALSE(hw::device_name().empty());

  // Both variables are unset by now, so one that was absent at the start simply stays absent.
  if (saved_cn) ::setenv("COMPUTERNAME", saved_cn->c_str(), 1);
  if (saved_hn) ::setenv("HOSTNAME", saved_hn->c_str(), 1);
}

TEST(Hardware, ConcurrentMissesReadOnce) {
  std::atomic<int> calls{0};
  hw::HardwareIds record;
  record.disk_serial = std::string(64, 'c');
  hw::HardwareIdCache cache([&] {
    ++calls;
    // Gives the other callers a chance to arrive while the read is still under way.
    std::this_thread::yield();
    return std::optional(record);
  });
  std::vector<std::thread> callers;
  std::vector<std::optional<hw::HardwareIds>> got(4);
  callers.reserve(got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector that is already full size, so no lock is needed before the joins.
    callers.emplace_back([&, i] { got[i] = cache.cached_hardware_ids(); });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(calls.load(), 1);
  for (const auto& g : got) EXPECT_EQ(g, record);
}
