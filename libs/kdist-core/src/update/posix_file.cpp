#include "update/posix_file.hpp"

#include <memory>

namespace kdist_core::update::posix {

std::uint8_t* thread_block_buffer() {
  thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlockSize + kBlockSlack]);
  return buffer.get();
}

}  // namespace kdist_core::update::posix
