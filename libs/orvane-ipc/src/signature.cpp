// Signature checks of executables. There is no code-signing verifier on this
// host: every file counts as not signed, so the unsigned road applies to
// every identified peer.
#include <fmt/format.h>

#include "orvane-ipc/identity.hpp"

namespace orvane_ipc::identity {

std::string SignerFailure::reason() const {
  switch (kind) {
    case Kind::NotSigned: return "the file is not signed";
    case Kind::Expired: return "the signing certificate has expired";
    case Kind::UntrustedRoot: return "the signature chains to a root that is not trusted";
    case Kind::Distrusted: return "the signer is explicitly distrusted";
    case Kind::Modified: return "the file has been modified since it was signed";
    case Kind::Status: return fmt::format("signature verification failed (status {})", status);
    case Kind::PathUnreadable: return "the executable's path could not be read";
    case Kind::NoCertificate: return "the signature names no certificate we can read";
    case Kind::Io: return fmt::format("signature verification failed ({})", detail);
    case Kind::NoSigner: return "the signature verified but names no signer";
  }
  return "the file is not signed";
}

SignerCheck verify_file_signer(const std::filesystem::path&) {
  return std::unexpected(SignerFailure{SignerFailure::Kind::NotSigned, 0, {}});
}

SignerCheck signer_of(std::uint32_t) { return std::unexpected(SignerFailure{SignerFailure::Kind::NotSigned, 0, {}}); }

}  // namespace orvane_ipc::identity
