// links: orvane_app PkgConfig::SODIUM
// Feeds arbitrary installers, versions and trusted comments to the check the
// self-update makes before it starts an installer. The input is the feed's
// version, a newline, the signature's trusted comment, a newline, then the
// installer bytes, which a test key signs so the check gets past the
// signature. What passes is a program this build starts (ELF or "#!"),
// under a version that names a plain file, signed for that version when the
// comment names one; bytes changed after signing never pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "../support/include/test-support/minisign_signer.hpp"
#include "self_update/installer.hpp"

namespace {

namespace signer = test_support::minisign;

const signer::SigningKey& key() {
  static const signer::SigningKey k = [] {
    if (sodium_init() < 0) std::abort();
    signer::SigningKey made;
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(made.public_key.data(), made.secret_key.data(), seed.data());
    made.key_id.fill(3);
    return made;
  }();
  return k;
}

std::string b64(std::string_view text) {
  return signer::base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string_view next_line(std::string_view& rest) {
  const auto lf = rest.find('\n');
  const std::string_view line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  return line;
}

bool starts_program(std::string_view bytes) {
  return bytes.starts_with(
             "\x7f"
             "ELF") ||
         bytes.starts_with("#!");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view version = next_line(rest);
  const std::string_view comment = next_line(rest);
  const std::string_view installer = rest;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size());
  static const std::string pubkey = b64(key().public_file());

  orvane::self_update::LauncherUpdate update;
  update.version = std::string(version);
  update.signature = b64(key().sign(installer, true, comment));
  const auto checked = orvane::self_update::check_installer(pubkey, update, bytes);
  if (checked) {
    if (!starts_program(installer) || version.empty() || version.find('/') != std::string_view::npos ||
        version.find("..") != std::string_view::npos)
      std::abort();
  } else if (checked.error().empty()) {
    std::abort();
  }

  // One byte more than was signed.
  std::string longer(installer);
  longer.push_back('\n');
  const std::span<const std::uint8_t> more(reinterpret_cast<const std::uint8_t*>(longer.data()), longer.size());
  if (orvane::self_update::check_installer(pubkey, update, more)) std::abort();

  // The comment line as the feed's own signature field.
  update.signature = std::string(comment);
  const auto unsigned_check = orvane::self_update::check_installer(pubkey, update, bytes);
  if (!unsigned_check && unsigned_check.error().empty()) std::abort();
  return 0;
}
