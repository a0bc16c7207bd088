/*
 * Computes SHA-256 over data fed in pieces and returns it as hex text. Each Sha256 owns one
 * OpenSSL context, initialised on construction, so update() may be called straight away.
 * sha256_of_file() streams a file through such an object in 64 KiB blocks, so memory use does not
 * grow with file size.
 */
#include "kpm-core/sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>

#include <openssl/evp.h>

#include "kpm-core/registry.hpp"
#include "platform/unique_fd.hpp"

namespace kpm_core {

namespace {

EVP_MD_CTX* new_context() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    // EVP_MD_CTX_free accepts null, so this one path serves both a failed allocation and a failed
    // initialisation.
    EVP_MD_CTX_free(ctx);
    throw std::bad_alloc();
  }
  return ctx;
}

}  // namespace

Sha256::Sha256() : ctx_(new_context()) {}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(const Sha256& other) : ctx_(new_context()) {
  if (EVP_MD_CTX_copy_ex(ctx_, other.ctx_) != 1) {
    // A constructor that throws never gets its destructor run, so the context has to be freed
    // here.
    EVP_MD_CTX_free(ctx_);
    throw std::bad_alloc();
  }
}

Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other && EVP_MD_CTX_copy_ex(ctx_, other.ctx_) != 1) throw std::bad_alloc();
  return *this;
}

void Sha256::reset() {
  if (EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(const void* data, std::size_t size) {
  if (size != 0) EVP_DigestUpdate(ctx_, data, size);
}

std::string Sha256::hex() const {
  // Finalising ends a context, so a copy is finalised instead. The object can take more updates
  // afterwards, and hex() can be called repeatedly.
  Sha256 copy(*this);
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(copy.ctx_, digest.data(), &length);
  return registry::to_hex(std::span<const unsigned char>(digest.data(), length));
}

std::expected<std::string, errors::Error> sha256_of_file(const std::filesystem::path& path) {
  const auto failed = [&](int errnum) {
    return std::unexpected(errors::Error::io(errors::IoError::from_errno(errnum), path));
  };
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failed(errno);
  Sha256 hash;
  std::array<unsigned char, 64uz * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return hash.hex();
}

}  // namespace kpm_core
