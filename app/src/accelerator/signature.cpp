/*
 * Turns the result of a signer check into the record the page shows, and such a record into a
 * refusal text, where a signer takes precedence over a reason and having neither gives an empty
 * text.
 */
#include "accelerator/signature.hpp"

namespace orvane::accelerator {

namespace ba = boundary::accelerator;

ba::InstallerSignature installer_signature(const SignerVerifier& verify, const std::filesystem::path& path) {
  auto checked = verify(path);
  if (checked) return ba::verified_signature(std::move(*checked));
  ba::InstallerSignature s;
  s.state = ba::SignatureState::Unsigned;
  s.reason = checked.error().reason();
  return s;
}

std::string refusal_reason(const ba::InstallerSignature& signature) {
  if (signature.signer) return "signed by " + *signature.signer + ", not Unity";
  return signature.reason.value_or(std::string());
}

}  // namespace orvane::accelerator
