// links: platform
// Feeds arbitrary bytes to the reader of a second start's hand-over frame
// body (cwd, then each argument, each ended by a NUL byte). A body that
// reads must be exactly its parts joined again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto hand_over = platform::decode_hand_over(body);
  if (!hand_over) {
    if (!body.empty() && body.back() == '\0') std::abort();
    return 0;
  }
  std::string again = hand_over->cwd.string();
  again.push_back('\0');
  for (const auto& arg : hand_over->args) {
    if (arg.find('\0') != std::string::npos) std::abort();
    again += arg;
    again.push_back('\0');
  }
  if (again != body) std::abort();
  return 0;
}
