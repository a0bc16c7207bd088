/*
 * Ranks packages by trust, decides whether the configured approvals cover them, and checks
 * archives against minisign signatures. trust_level() works from listing data alone, without
 * touching the archive; is_approved() and require_approved() build on its result.
 * verify_signature() is the separate step that reads the archive's bytes and compares them with
 * the signature.
 */
#include "kpm-core/trust.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formats/minisign.hpp"
#include "kpm-core/context.hpp"

namespace kpm_core::trust {

using errors::Error;
namespace minisign = formats::minisign;

namespace {

constexpr std::string_view reserved_namespaces[] = {
    "com.tolmek", "com.orvane", "com.lumen", "org.lumenvr", "com.unity", "com.marrow", "dev.hallcrest",
};
constexpr std::string_view open_prefix = "com.orvane.user.";

// Keys that decode, in order.
std::vector<minisign::PublicKey> decode_keys(std::span<const std::string> keys) {
  std::vector<minisign::PublicKey> out;
  for (const auto& text : keys)
    if (auto key = minisign::PublicKey::decode(text)) out.push_back(*key);
  return out;
}

Error signature_error(const std::filesystem::path& archive, std::string reason) {
  return Error(Error::Signature{errors::display_path(archive), std::move(reason)});
}

}  // namespace

Candidate Candidate::of(const repo::PackageSource& source, const repo::ListingVersion& version,
                        std::span<const std::string> keys) {
  return Candidate{version.manifest.name, source.url,        source.official,
                   version.publisher,     version.signature, std::vector<std::string>(keys.begin(), keys.end())};
}

bool is_reserved_id(std::string_view id) {
  // Tested first because this prefix lies inside the reserved "com.orvane". So
  // "com.orvane.user.tool" is open, while "com.orvane.user", lacking the final dot, is still
  // reserved.
  if (id.starts_with(open_prefix)) return false;
  for (std::string_view ns : reserved_namespaces) {
    if (id == ns) return true;
    // The dot must follow the namespace directly: "com.unity.ui" matches "com.unity", but
    // "com.unityx" does not. The size test keeps the index in range.
    if (id.size() > ns.size() && id.starts_with(ns) && id[ns.size()] == '.') return true;
  }
  return false;
}

// True when some key can begin a verifier for this signature. No archive is read here, so the
// result says nothing about an archive's contents; verify_signature() covers those.
bool signature_valid(std::string_view signature, std::span<const std::string> keys) {
  auto decoded = minisign::Signature::decode(signature);
  if (!decoded) return false;
  for (const auto& key : decode_keys(keys))
    if (minisign::StreamVerifier::begin(key, *decoded)) return true;
  return false;
}

// Each test needs the earlier ones to have passed. A verified publisher in an official repository
// is at least verified; reaching official also takes a reserved id and a signature accepted by
// signature_valid().
TrustLevel trust_level(const Candidate& candidate) {
  if (!candidate.official_repository) return TrustLevel::third_party;
  if (!candidate.publisher || !candidate.publisher->verified) return TrustLevel::community;
  // Must stay a named local, since the span below may point at it. The built-in key is used only
  // when the candidate brings no keys of its own.
  const std::string builtin(builtin_signing_key());
  const std::span<const std::string> keys =
      candidate.keys.empty() ? std::span<const std::string>(&builtin, 1) : std::span<const std::string>(candidate.keys);
  if (candidate.signature && signature_valid(*candidate.signature, keys) && is_reserved_id(candidate.id)) {
    return TrustLevel::official;
  }
  return TrustLevel::verified;
}

bool is_approved(const Candidate& candidate, const config::Approvals& approvals) {
  switch (trust_level(candidate)) {
    case TrustLevel::official:
    case TrustLevel::verified: return true;
    case TrustLevel::community:
      // A community package is approved through its publisher's id, so without a publisher there
      // is nothing an approval could match.
      if (!candidate.publisher) return false;
      for (const auto& id : approvals.publishers)
        if (id == candidate.publisher->id) return true;
      return false;
    case TrustLevel::third_party:
      for (const auto& url : approvals.repositories)
        if (url == candidate.repository) return true;
      return false;
  }
  return false;
}

// An empty result means approved. Otherwise the error names what would need approval: the
// repository for a third-party package, or the publisher as "handle (id)" for a community one.
std::optional<errors::NotApproved> require_approved(const Candidate& candidate, const config::Approvals& approvals) {
  if (is_approved(candidate, approvals)) return std::nullopt;
  const TrustLevel level = trust_level(candidate);
  errors::NotApproved out;
  out.package = candidate.id;
  if (level == TrustLevel::third_party) {
    out.source = candidate.repository;
  } else if (candidate.publisher) {
    out.source = fmt::format("{} ({})", candidate.publisher->handle, candidate.publisher->id);
  }
  out.repository = candidate.repository;
  if (candidate.publisher) out.publisher = candidate.publisher->id;
  out.level = level;
  return out;
}

// Tries the keys in order until one fits the signature, and that key alone decides the outcome.
// UnknownKey is returned as a value, not an error, when no key fits or the list is empty, so
// callers must tell it apart from Verified.
std::expected<SignatureCheck, Error> verify_signature(const std::filesystem::path& archive, std::string_view signature,
                                                      std::span<const std::string> keys) {
  auto decoded = minisign::Signature::decode(signature);
  if (!decoded) {
    return std::unexpected(
        signature_error(archive, fmt::format("cannot decode the signature: {}", minisign::message(decoded.error()))));
  }
  for (const auto& text : keys) {
    auto key = minisign::PublicKey::decode(text);
    if (!key) continue;
    auto verifier = minisign::StreamVerifier::begin(*key, *decoded);
    if (!verifier) {
      // Only a key mismatch moves on to the next key; another fault from begin() ends the check
      // with an error.
      if (verifier.error() == minisign::Fault::different_key) continue;
      return std::unexpected(signature_error(archive, std::string(minisign::message(verifier.error()))));
    }
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::io(errors::IoError::from_errno(errno), archive));
    std::vector<std::uint8_t> block(64uz * 1024);
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved before close(), which may overwrite errno.
        const int errnum = errno;
        ::close(fd);
        return std::unexpected(Error::io(errors::IoError::from_errno(errnum), archive));
      }
      if (n == 0) break;
      verifier->update(std::span(block.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    // The verdict comes only after the whole archive has been fed in; a failure here is final, and
    // later keys are not tried.
    if (auto done = verifier->finish(); !done) {
      return std::unexpected(signature_error(archive, std::string(minisign::message(done.error()))));
    }
    return SignatureCheck::Verified;
  }
  return SignatureCheck::UnknownKey;
}

}  // namespace kpm_core::trust
