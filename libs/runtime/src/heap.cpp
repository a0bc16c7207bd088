#include "runtime/heap.hpp"

#include <malloc.h>

#include <cstdlib>

namespace runtime {

void share_heap_arenas() noexcept {
#ifdef M_ARENA_MAX
  // A limit the user set in the environment wins.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace runtime
