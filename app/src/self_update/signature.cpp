#include "self_update/signature.hpp"

#include <optional>
#include <vector>

#include "kpm-core/minisign.hpp"
#include "kpm-core/semver.hpp"
#include "self_update/feed.hpp"
#include <base/base64.hpp>

namespace orvane::self_update {

namespace {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  constexpr base::Base64Form wrapped{base::Base64Alphabet::standard, base::Base64Padding::padded, true};
  auto bytes = base::decode_base64(text, wrapped);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The value of the trusted comment's first `version:` field, if any.
std::optional<std::string_view> signed_version_of(std::string_view comment) {
  while (true) {
    const std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) return field.substr(8);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace

std::expected<void, std::string> verify_update(std::string_view pubkey, const LauncherUpdate& update,
                                               std::span<const std::uint8_t> installer) {
  namespace ms = kpm_core::minisign;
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

  if (auto ok = ms::verify(*key, *signature, installer); !ok)
    return std::unexpected(std::string(ms::message(ok.error())));

  const std::optional<std::string_view> signed_version = signed_version_of(signature->trusted_comment);
  if (!signed_version) return {};
  const std::string_view signed_plain = without_leading_v(*signed_version);
  const std::string_view announced_plain = without_leading_v(update.version);
  auto a = kpm_core::semver::parse_version(signed_plain);
  auto b = kpm_core::semver::parse_version(announced_plain);
  const bool same = (a && b) ? (*a == *b) : (signed_plain == announced_plain);
  if (!same) {
    return std::unexpected("The update was signed for version " + std::string(*signed_version) +
                           " but the update endpoint announced version " + update.version +
                           ". The endpoint response may have been tampered with to force installing a different "
                           "release.");
  }
  return {};
}

}  // namespace orvane::self_update
