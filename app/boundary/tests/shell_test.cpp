/*
 * Pins the exact JSON text of the self-update records, so a changed key name, key order or spacing
 * fails here. Unset optional fields must appear as null rather than be left out.
 */
#include "boundary/shell.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ShellRecords, SelfUpdateStatus) {
  boundary::SelfUpdateStatus none{false, "1.4.0", {}, {}, false, {}};
  EXPECT_EQ(
      records::to_text(none).value(),
      R"({"available":false,"current_version":"1.4.0","latest_version":null,"notes":null,"ready":false,"error":null})");
  // The expected text is a raw literal, so its \" and \n are the two-character JSON escapes of the
  // quote and newline in the notes.
  boundary::SelfUpdateStatus offered{true, "1.4.0", "1.5.0", "Fixes \"x\"\n", true, {}};
  EXPECT_EQ(
      records::to_text(offered).value(),
      R"({"available":true,"current_version":"1.4.0","latest_version":"1.5.0","notes":"Fixes \"x\"\n","ready":true,"error":null})");
  boundary::SelfUpdateStatus failed{false, "1.4.0", {}, {}, false, "feed unreachable"};
  EXPECT_EQ(
      records::to_text(failed).value(),
      R"({"available":false,"current_version":"1.4.0","latest_version":null,"notes":null,"ready":false,"error":"feed unreachable"})");
}

TEST(ShellRecords, SelfUpdateProgress) {
  using boundary::SelfUpdateProgress;
  // The kind key tells the alternatives apart. The 5,000,000,000 case is above 4,294,967,295, so a
  // byte count cut to 32 bits would fail.
  const std::pair<SelfUpdateProgress, const char*> cases[] = {
      {boundary::SelfUpdateDownloading{65536, {}}, R"({"kind":"progress","downloaded":65536,"content_length":null})"},
      {boundary::SelfUpdateDownloading{5'000'000'000ull, 6'000'000'000ull},
       R"({"kind":"progress","downloaded":5000000000,"content_length":6000000000})"},
      {boundary::SelfUpdateFinished{98304}, R"({"kind":"finished","downloaded":98304})"},
  };
  for (const auto& [payload, json] : cases) EXPECT_EQ(records::to_text(payload).value(), json);
}

}  // namespace
