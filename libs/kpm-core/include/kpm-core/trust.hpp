#pragma once

// How far an offered package is trusted, the approval gate in front of
// installing it, and the check of a downloaded archive's signature.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kpm-core/config.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"

namespace kpm_core::trust {

using errors::TrustLevel;

// What the trust decision looks at for one offered version.
struct Candidate {
  std::string id;                    // package name
  std::string repository;            // listing URL
  bool official_repository = false;  // the built-in registry listing
  std::optional<repo::Publisher> publisher;
  std::optional<std::string> signature;
  // The package-signing keys an official package may be signed with (the
  // context's trusted keys); empty means the built-in key alone.
  std::vector<std::string> keys{};

  static Candidate of(const repo::PackageSource& source, const repo::ListingVersion& version,
                      std::span<const std::string> keys = {});
  static Candidate of(const repo::Offer& offer, std::span<const std::string> keys = {}) {
    return of(*offer.source, *offer.version, keys);
  }
};

// Ids in the namespaces kept for the maker and a few others; the
// "com.orvane.user." prefix is open to everyone.
bool is_reserved_id(std::string_view id);

// The signature decodes and one of the keys has its key id (the signed data
// is not at hand, so nothing more is checked).
bool signature_valid(std::string_view signature, std::span<const std::string> keys);

// official only for the registry's verified publishers signing a reserved id
// with one of the candidate's keys.
TrustLevel trust_level(const Candidate& candidate);

bool is_approved(const Candidate& candidate, const config::Approvals& approvals);
// Nothing when approved, else what Error::NotApproved shows.
std::optional<errors::NotApproved> require_approved(const Candidate& candidate, const config::Approvals& approvals);

enum class SignatureCheck { Verified, UnknownKey };

// Verifies the archive with the first key whose key id is the signature's;
// UnknownKey when there is none.
std::expected<SignatureCheck, errors::Error> verify_signature(const std::filesystem::path& archive,
                                                              std::string_view signature,
                                                              std::span<const std::string> keys);

}  // namespace kpm_core::trust
