#pragma once
// A running SHA-256 for archives hashed as they stream. OpenSSL's digest uses
// the CPU's SHA instructions, several times the speed of a portable one.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kpm-core/errors.hpp"

struct evp_md_ctx_st;

namespace kpm_core {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);

  void reset();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of what went in so far, as 64 lower-case hex digits; the
  // running state carries on.
  std::string hex() const;

 private:
  evp_md_ctx_st* ctx_;
};

// The digest of a whole file, read in 64 KiB blocks.
std::expected<std::string, errors::Error> sha256_of_file(const std::filesystem::path& path);

}  // namespace kpm_core
