// links: orvane_shell
// Feeds arbitrary mimeapps.list texts to the rewriting of the default URL
// handler. The input is the scheme, a newline, the desktop entry's name, a
// newline, then the list. Afterwards the list names that entry for the
// scheme; a second pass changes nothing; every other line stays, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/mimeapps_list.hpp"

namespace {

std::string_view next_line(std::string_view& rest) {
  const auto lf = rest.find('\n');
  const std::string_view line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  return line;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) out.push_back(next_line(text));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view scheme = next_line(rest);
  const std::string_view name = next_line(rest);
  const std::string_view list = rest;

  (void)shell::xdg::default_handler(list, scheme);
  const std::string once = shell::xdg::with_default_handler(list, scheme, name);
  if (shell::xdg::default_handler(once, scheme) != std::string(name)) std::abort();
  if (shell::xdg::with_default_handler(once, scheme, name) != once) std::abort();

  // The old lines in order, with at most one of them rewritten and at most
  // the section and our line added.
  const auto before = lines_of(list), after = lines_of(once);
  if (after.size() < before.size() || after.size() > before.size() + 2) std::abort();
  std::size_t i = 0, changed = 0;
  for (const std::string_view line : after) {
    if (i < before.size() && line == before[i]) {
      ++i;
    } else if (i < before.size() && after.size() == before.size()) {
      ++i;
      ++changed;
    }
  }
  if (i != before.size() || changed > 1) std::abort();
  return 0;
}
