// links: orvane_boundary
// Feeds arbitrary JSON to the readers of the local endpoint's method params
// as a peer would send them: get_token, request_access and chat/open. The
// lenient readers never fail; the chat target reads or gives the reader's
// error, and a target that reads writes back and reads again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "boundary/ipc_records.hpp"
#include "records/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = records::parse(text);
  if (!value) return 0;
  const records::Value* const all[] = {nullptr, &*value};
  for (const records::Value* params : all) {
    (void)boundary::read_get_token_params(params);
    (void)boundary::read_request_access_params(params);
    auto target = boundary::read_chat_target(params);
    if (!target) {
      if (target.error().message().empty()) std::abort();
      continue;
    }
    (void)boundary::ChatTarget::validate(*target);
    auto written = records::to_text(*target);
    if (!written) std::abort();
    auto again = records::from_text<boundary::ChatTarget>(*written);
    if (!again || *again != *target) std::abort();
  }
  return 0;
}
