/*
 * Checks the JSON form of the restart status in both directions: each case is written, compared as
 * text, then parsed back and compared as a value.
 */
#include "boundary/steam_records.hpp"

#include <gtest/gtest.h>

namespace {

using boundary::steam::RestartStatus;

TEST(RestartStatus, BothKeysAlwaysWritten) {
  // A default status gives null for pending, which stays distinct from false.
  const std::pair<RestartStatus, std::string_view> cases[] = {
      {{}, R"({"pending":null,"restart_blocked":null})"},
      {{true, std::nullopt}, R"({"pending":true,"restart_blocked":null})"},
      {{false, "Close SteamVR and any Steam games first."},
       R"({"pending":false,"restart_blocked":"Close SteamVR and any Steam games first."})"},
  };
  for (const auto& [status, json] : cases) {
    EXPECT_EQ(records::to_text(status).value(), json);
    EXPECT_EQ(records::from_text<RestartStatus>(json).value(), status);
  }
}

}  // namespace
