#pragma once
// Who signed a downloaded installer, as the page and the install job see it.
// Blocking (it reads the file).

#include <filesystem>
#include <string>

#include "accelerator/machine.hpp"
#include "boundary/accelerator_records.hpp"

namespace orvane::accelerator {

// "verified" with the signer, or "unsigned" with the check's failure text.
boundary::accelerator::InstallerSignature installer_signature(const SignerVerifier& verify,
                                                              const std::filesystem::path& path);

// Why a check that is not Unity's refuses the file: "signed by NAME, not
// Unity", or the failure text.
std::string refusal_reason(const boundary::accelerator::InstallerSignature& signature);

}  // namespace orvane::accelerator
