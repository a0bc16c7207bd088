#include "core/error.hpp"

#include <expected>
#include <string>

#include <gtest/gtest.h>

#include "core/command.hpp"

namespace {

enum class Why { refused, missing };
using WhyError = orvane::core::Error<Why>;

// A typed failure answers the page with exactly the words a text one did:
// the answers' error strings are what the page matches.
TEST(CoreError, AnswersThePageWithItsTextAlone) {
  const std::string text = "Close any active games, then \"update\".";
  const std::expected<int, WhyError> typed = orvane::core::fail(Why::refused, text);
  const std::expected<int, std::string> plain = std::unexpected(text);
  const shell::CommandReply a = orvane::reply_of(typed);
  const shell::CommandReply b = orvane::reply_of(plain);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, b.json);
  const std::expected<void, WhyError> done{};
  EXPECT_EQ(orvane::reply_of(done).json, "null");
}

// A layer's context goes in front and the kind stays, so a caller above can
// still branch on it.
TEST(CoreError, ContextKeepsTheKind) {
  const WhyError cause{Why::missing, "no such file"};
  const WhyError told = cause.within("Could not read state.json");
  EXPECT_EQ(told.kind, Why::missing);
  EXPECT_EQ(told.text, "Could not read state.json: no such file");
  EXPECT_EQ(WhyError(cause).within("a").within("b").text, "b: a: no such file");

  const std::expected<int, std::string> text =
      orvane::core::as_text(std::expected<int, WhyError>(std::unexpected(told)));
  EXPECT_EQ(text.error(), told.text);
  EXPECT_EQ(*orvane::core::as_text(std::expected<int, WhyError>(7)), 7);
}

}  // namespace
