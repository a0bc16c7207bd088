/*
 * Checks an installer against the configured public key, either as bytes in memory or as a file on
 * disk. Both entry points decode the key and the signature first, then verify the data, and
 * compare versions last, because the trusted comment can be relied on only once the signature over
 * it has held. The first step that fails ends the run, and its text is the result. Nothing is kept
 * between calls.
 */
#include "self_update/signature.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "formats/minisign.hpp"
#include "formats/semver.hpp"
#include "platform/unique_fd.hpp"
#include "self_update/feed.hpp"
#include <base/base64.hpp>

namespace orvane::self_update {

namespace {

// The key and the feed's signature each arrive as base64 around a whole minisign text file, so the
// bytes returned here still go through minisign's own decoder.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  constexpr base::Base64Form wrapped{base::Base64Alphabet::standard, base::Base64Padding::padded, true};
  auto bytes = base::decode_base64(text, wrapped);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The value of the trusted comment's first `version:` field, if any.
std::optional<std::string_view> signed_version_of(std::string_view comment) {
  // Fields are separated by tabs. For "timestamp:1\tversion:0.6.99" the first pass sees
  // "timestamp:1", the second "version:0.6.99", and what follows the eight characters of the
  // prefix is returned.
  while (true) {
    const std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) return field.substr(8);
    // This has to come before the removal: npos + 1 wraps to 0, so nothing would be removed and
    // the last field would be looked at forever.
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

struct Decoded {
  formats::minisign::PublicKey key;
  formats::minisign::Signature signature;
};

std::expected<Decoded, std::string> decode(std::string_view pubkey, const LauncherUpdate& update) {
  namespace ms = formats::minisign;
  // The key comes first, so a bad configured key is reported even when the signature is bad as
  // well.
  auto key_bytes = decode_base64(pubkey);
  if (!key_bytes) return std::unexpected(std::string("the update public key is not valid base64"));
  const std::string key_text(key_bytes->begin(), key_bytes->end());
  auto key = ms::PublicKey::decode_file(key_text);
  if (!key) return std::unexpected(std::string(ms::message(key.error())));

  auto sig_bytes = decode_base64(update.signature);
  if (!sig_bytes) return std::unexpected(std::string("the update signature is not valid base64"));
  const std::string sig_text(sig_bytes->begin(), sig_bytes->end());
  auto signature = ms::Signature::decode(sig_text);
  if (!signature) return std::unexpected(std::string(ms::message(signature.error())));
  return Decoded{*key, std::move(*signature)};
}

// The version the trusted comment names, when it names one, against the
// announced one.
std::expected<void, std::string> check_signed_version(const formats::minisign::Signature& signature,
                                                      const LauncherUpdate& update) {
  // A view into the signature's trusted comment, valid as long as `signature` is.
  const std::optional<std::string_view> signed_version = signed_version_of(signature.trusted_comment);
  // The version field is optional: a comment without one puts no limit on the announced version.
  if (!signed_version) return {};
  const std::string_view signed_plain = without_leading_v(*signed_version);
  const std::string_view announced_plain = without_leading_v(update.version);
  auto a = formats::semver::parse_version(signed_plain);
  auto b = formats::semver::parse_version(announced_plain);
  // "v0.7.0" and "0.7.0" both parse and are equal. "nightly" does not parse, so the plain texts
  // are compared instead.
  const bool same = (a && b) ? (*a == *b) : (signed_plain == announced_plain);
  if (!same) {
    return std::unexpected("The update was signed for version " + std::string(*signed_version) +
                           " but the update endpoint announced version " + update.version +
                           ". The endpoint response may have been tampered with to force installing a different "
                           "release.");
  }
  return {};
}

// Takes the errno value as an argument, so that it is read right after the call that failed.
std::string unreadable(int errnum) {
  return "could not read the installer: " + std::error_code(errnum, std::generic_category()).message();
}

// A prehashed signature over the file read in pieces; a legacy one over the
// file mapped whole (the page cache holds it, not the heap).
std::expected<void, std::string> verify_file_data(const Decoded& d, const std::filesystem::path& path) {
  namespace ms = formats::minisign;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(unreadable(errno));
  // A legacy signature covers the file's bytes themselves and needs them in one span; a prehashed
  // one covers their hash, which can be built up piece by piece.
  if (!d.signature.prehashed()) {
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(unreadable(errno));
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file is verified as an empty span.
    if (size == 0) {
      if (auto ok = ms::verify(d.key, d.signature, {}); !ok)
        return std::unexpected(std::string(ms::message(ok.error())));
      return {};
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED) return std::unexpected(unreadable(errno));
    // The result is held until after munmap, so the mapping is released on both outcomes.
    const auto ok = ms::verify(d.key, d.signature, {static_cast<const std::uint8_t*>(mapped), size});
    ::munmap(mapped, size);
    if (!ok) return std::unexpected(std::string(ms::message(ok.error())));
    return {};
  }
  auto verifier = ms::StreamVerifier::begin(d.key, d.signature);
  if (!verifier) return std::unexpected(std::string(ms::message(verifier.error())));
  // One MiB, the memory used for file data whatever the installer's size.
  std::vector<std::uint8_t> buffer(1u << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(unreadable(errno));
    }
    if (n == 0) break;
    // Only the first n bytes are fresh: a read may return less than the buffer holds.
    verifier->update({buffer.data(), static_cast<std::size_t>(n)});
  }
  // The verdict on the data falls here, once the last piece has been hashed.
  if (auto ok = verifier->finish(); !ok) return std::unexpected(std::string(ms::message(ok.error())));
  return {};
}

}  // namespace

std::expected<void, std::string> verify_update(std::string_view pubkey, const LauncherUpdate& update,
                                               std::span<const std::uint8_t> installer) {
  auto decoded = decode(pubkey, update);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (auto ok = formats::minisign::verify(decoded->key, decoded->signature, installer); !ok)
    return std::unexpected(std::string(formats::minisign::message(ok.error())));
  return check_signed_version(decoded->signature, update);
}

std::expected<void, std::string> verify_update_file(std::string_view pubkey, const LauncherUpdate& update,
                                                    const std::filesystem::path& installer) {
  auto decoded = decode(pubkey, update);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (auto ok = verify_file_data(*decoded, installer); !ok) return ok;
  return check_signed_version(decoded->signature, update);
}

}  // namespace orvane::self_update
