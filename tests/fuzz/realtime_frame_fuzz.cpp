// links: orvane_app
// Feeds arbitrary text to the realtime link's reader of the chat service's
// frames, and to what the link does with a message: the checks for a refused
// session or a missing invitation in "next" and "error" payloads, and the
// pong that echoes a ping's payload. A pong must read back as a pong that
// carries the same payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/realtime_messages.hpp"
#include "records/records.hpp"

namespace realtime = orvane::chat::realtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto in = realtime::read_incoming(text);
  if (!in) return 0;
  if (!in->payload) return 0;
  const records::Value& payload = *in->payload;
  (void)realtime::any_error_with(payload, "code", "UNAUTHENTICATED");
  if (const records::Value* errors = payload.find("errors"))
    (void)realtime::any_error_with(*errors, "reason", "INVITE_REQUIRED");
  if (const records::Value* d = payload.find("data"); d && d->find("events"))
    (void)records::to_text(*d->find("events"));
  auto back = realtime::read_incoming(realtime::pong_message(&payload));
  if (!back || back->type != "pong" || !back->payload) std::abort();
  // records::Error has no ==, so the two written texts are compared.
  auto again = records::to_text(*back->payload);
  auto first = records::to_text(payload);
  if (!again || !first || *again != *first) std::abort();
  return 0;
}
