/*
 * Gives each thread its own page-aligned buffer, allocated on its first call and freed when the
 * thread ends.
 */
#include "update/posix_file.hpp"

#include <memory>
#include <new>

namespace kdist_core::update::posix {
namespace {
constexpr std::size_t kPage = 4096;
}  // namespace

std::uint8_t* thread_block_buffer() {
  struct Free {
    // Memory from the aligned new must be freed by the delete of the same alignment.
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }
  };
  thread_local std::unique_ptr<std::uint8_t[], Free> buffer(
      static_cast<std::uint8_t*>(::operator new[](kBlockSize + kBlockSlack, std::align_val_t{kPage})));
  return buffer.get();
}

}  // namespace kdist_core::update::posix
