#include "error_kinds.hpp"

#include <string>

#include <fmt/format.h>

#include "api/error.hpp"
#include "chat/error.hpp"
#include "core/error.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/wait_notices.hpp"
#include "net/error_words.hpp"
#include "self_update/texts.hpp"

namespace orvane {

namespace {

// "{}: {}", as core::Error::within joins them.
std::string_view context_text() {
  static const std::string text = fmt::format("{{}}{}{{}}", core::context_separator);
  return text;
}

std::vector<std::string_view> network_words() {
  std::vector<std::string_view> words{net::words::unreached, net::words::stalled};
  words.insert(words.end(), net::words::network.begin(), net::words::network.end());
  return words;
}

}  // namespace

std::span<const ErrorKind> error_kinds() {
  static const std::vector<ErrorKind> kinds{
      // A failure told one layer up.
      {"context", {context_text()}},
      {"api_unreachable", {api::unreachable_format}},
      {"api_refused", {api::refused_format}},
      {"api_busy", {api::busy_format}},
      {"net_unreached", {net::words::unreached}},
      {"net_stalled", {net::words::stalled}},
      {"check_connection", {net::words::check_connection}},
      // Any of these in a failure's text: the network failed.
      {"network", network_words()},
      {"kpm_cancelled", {kpm_core::errors::job_cancelled}},
      // A job's waits: still no answer, the answer came, sent again after a failure.
      {"kpm_quiet", {kpm_core::quiet_notice}},
      {"kpm_answered", {kpm_core::answered_notice}},
      {"net_retrying", {net::words::retrying}},
      // The first words of the text.
      {"no_self_updates", {self_update::no_update_key_words}},
      // The code, then the message.
      {"chat_not_set_up", {chat::not_set_up_code, chat::not_set_up_message}},
  };
  return kinds;
}

}  // namespace orvane
