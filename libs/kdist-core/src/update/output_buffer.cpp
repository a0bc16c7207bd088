#include "update/output_buffer.hpp"

#include <sys/mman.h>

namespace kdist_core::update {

void reserve_output(std::vector<std::uint8_t>& out, std::size_t bytes) {
  out.reserve(bytes);
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + out.capacity()) & ~(kHuge - 1);
  // Only a hint: without transparent huge pages this fails and nothing changes.
  if (last > first) ::madvise(out.data() + (first - begin), last - first, MADV_HUGEPAGE);
}

}  // namespace kdist_core::update
