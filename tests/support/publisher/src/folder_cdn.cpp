/*
 * Writes each object to a file below the root, gzip-encoded first when that encoding is chosen.
 * put() takes its path from file_of(), so a test can find the file behind an object path.
 */
#include "test-support/folder_cdn.hpp"

#include <fstream>
#include <stdexcept>

#include <zlib.h>

namespace test_support {

namespace fs = std::filesystem;

FolderCdn::FolderCdn(fs::path root, std::string base_url, Encoding encoding)
    : root_(std::move(root)), base_url_(std::move(base_url)), encoding_(encoding) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

fs::path FolderCdn::file_of(const std::string& path) const {
  // relative_path() drops the leading slash; joining an absolute path would discard the root.
  fs::path file = root_ / fs::path(path).relative_path();
  if (encoding_ == Encoding::gzip) file += ".gz";
  return file;
}

void FolderCdn::put(const std::string& path, std::string stored) {
  const fs::path file = file_of(path);
  fs::create_directories(file.parent_path());
  const std::string bytes = encoding_ == Encoding::gzip ? gzip(stored) : std::move(stored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + file.string());
}

std::string gzip(const std::string& bytes) {
  // Zeroed allocator fields make zlib use its own allocators.
  z_stream z{};
  // 16 + 15: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call is enough because deflateBound() sized the output for the whole stream. The state is
  // freed before a failure throws.
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace test_support
