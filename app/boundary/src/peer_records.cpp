/*
 * Labels a signature with its signer when verified, else as "unsigned" or "unchecked".
 */
#include "boundary/peer_records.hpp"

namespace boundary {

std::string signer_label(const SignatureState& s) {
  if (const auto* v = std::get_if<SignatureVerified>(&s)) return v->signer;
  return std::holds_alternative<SignatureUnsigned>(s) ? "unsigned" : "unchecked";
}

}  // namespace boundary
