// The words the contract gives the page for each failure it tells apart are
// the words the back end's own failures carry: each text, filled in, is what
// the failure's own code path writes.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "api/error.hpp"
#include "chat/error.hpp"
#include "command_contract.hpp"
#include "core/error.hpp"
#include "net/status.hpp"
#include "records/records.hpp"
#include "self_update/texts.hpp"

namespace {

// The contract's texts of one kind, as the page reads them.
std::vector<std::string> contract_texts(std::string_view kind) {
  // The checks here are EXPECT, since ASSERT cannot be used in a function that returns a value. A
  // contract that cannot be built or a kind it lacks is recorded as a failure and gives an empty
  // list, which callers must allow for.
  auto text = orvane::command_contract_json();
  EXPECT_TRUE(text) << text.error();
  if (!text) return {};
  auto contract = records::parse(*text);
  EXPECT_TRUE(contract);
  const records::Value* kinds = contract->as_object().find("errorKinds");
  EXPECT_NE(kinds, nullptr);
  if (!kinds) return {};
  const records::Value* texts = kinds->as_object().find(kind);
  EXPECT_NE(texts, nullptr) << kind;
  std::vector<std::string> out;
  if (texts)
    for (const auto& t : texts->as_array()) out.push_back(t.as_string());
  return out;
}

// A text with each `{}` replaced by the next value.
std::string filled(std::string_view text, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  // The search runs only over what is left of the text, never over inserted values, so a value
  // that itself holds "{}" is kept as it is.
  for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}")) {
    // With too few values the remaining places become empty: "a {} b {}" with only "1" gives "a 1
    // b ". Surplus values are ignored.
    out.append(text.substr(0, at)).append(next < values.size() ? values[next++] : "");
    text.remove_prefix(at + 2);
  }
  return out.append(text);
}

// The message is turned into a quoted JSON string, but the extensions are pasted in as they come,
// so callers must pass valid JSON.
boundary::GraphQlError graphql_error(std::string message, std::string_view extensions) {
  auto e = records::from_text<boundary::GraphQlError>(R"({"message":)" + *records::to_text(message) +
                                                      R"(,"extensions":)" + std::string(extensions) + "}");
  EXPECT_TRUE(e);
  return *e;
}

// Gives the core::Error template a kind to be built with in the "context" case.
enum class Sample { failed };

// The values go into the contract text's places in order, and written is the back end's own
// wording for the same failure.
struct Case {
  std::string_view kind;
  std::vector<std::string> values;
  std::string written;
};

}  // namespace

TEST(ErrorKinds, EachTextIsWhatTheFailureWrites) {
  // The values show what the back end does to its input: the body " down\n" is trimmed to "down",
  // a JSON body is quoted whole, and a wait of 1500 ms is told as "2" seconds, not cut to 1.
  const std::vector<Case> cases{
      {"api_unreachable",
       {"GET /v1/client/library: gone"},
       orvane::api::ApiError::unavailable("GET /v1/client/library: gone").message()},
      {"api_refused",
       {"503", "Service Unavailable", "down"},
       orvane::api::ApiError::from_status(503, " down\n").text()},
      {"api_refused",
       {"404", "Not Found", R"({"error":"no version"})"},
       orvane::api::ApiError::from_status(404, R"({"error":"no version"})").text()},
      {"api_busy",
       {"identity.me", "busy", "maintenance"},
       orvane::api::ApiError::from_graphql_errors(
           "identity.me", {graphql_error("busy", R"({"code":"SERVICE_UNAVAILABLE","reason":"maintenance"})")})
           .text()},
      {"net_unreached",
       {"service", "it did not answer", "Check your connection"},
       *net::http::unreached_text(net::Reach::unanswered, "service")},
      {"net_retrying",
       {"no data received for 30000 ms", "2"},
       net::http::retry_notice("no data received for 30000 ms", std::chrono::milliseconds(1500))},
      {"context",
       {"fetch version manifest", "refused"},
       orvane::core::Error<Sample>{Sample::failed, "refused"}.within("fetch version manifest").text},
  };
  for (const Case& c : cases) {
    const auto texts = contract_texts(c.kind);
    // Exactly one text is required: an empty list would make texts[0] invalid, and a second text
    // would go unchecked.
    ASSERT_EQ(texts.size(), 1u) << c.kind;
    EXPECT_EQ(filled(texts[0], c.values), c.written) << c.kind;
  }
}

// The kinds told by words a text begins with or holds.
TEST(ErrorKinds, WordsAreThoseTheTextsCarry) {
  EXPECT_EQ(contract_texts("no_self_updates"),
            std::vector<std::string>{std::string(orvane::self_update::no_update_key_words)});
  // The longer text must begin with the same words, because the page knows this kind by them. Here
  // at(0) throws on an empty list instead of reading past its end.
  EXPECT_TRUE(orvane::self_update::no_update_key_text.starts_with(contract_texts("no_self_updates").at(0)));

  const orvane::chat::ChatError not_set_up =
      orvane::chat::ChatError::make(orvane::chat::not_set_up_code, std::string(orvane::chat::not_set_up_message));
  // Order matters in this kind: the code comes first, then the message.
  EXPECT_EQ(contract_texts("chat_not_set_up"), (std::vector<std::string>{not_set_up.code, not_set_up.message}));

  // Every unreached text leads with the unreached words and gives the advice
  // the page looks for.
  const std::string advice = contract_texts("check_connection").at(0);
  const auto network = contract_texts("network");
  // The lead is everything before the first "{}", the part that stays the same whatever values are
  // filled in.
  const std::string lead = network.at(0).substr(0, network.at(0).find("{}"));
  // The list is kept by hand, so a new net::Reach value with a text of its own is not covered
  // until it is added here.
  for (auto reach : {net::Reach::name_lookup, net::Reach::refused, net::Reach::unanswered,
                     net::Reach::handshake_stalled, net::Reach::handshake_reset}) {
    const std::string text = *net::http::unreached_text(reach, "repository");
    EXPECT_TRUE(text.starts_with(lead)) << text;
    // The advice may stand anywhere in the text, unlike the lead, which has to open it.
    EXPECT_NE(text.find(advice), std::string::npos) << text;
  }
}
