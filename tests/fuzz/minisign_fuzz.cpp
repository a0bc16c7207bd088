// links: formats
// Feeds arbitrary text to the minisign public-key and signature readers and,
// when both read, to the verifiers. The input is "key file\0signature
// file\0signed data"; each part is also tried as a key line. Data held whole
// and data fed in pieces must get the same answer for prehashed signatures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "formats/minisign.hpp"

namespace {

namespace minisign = formats::minisign;

std::string_view cut(std::string_view& rest) {
  const auto at = rest.find('\0');
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

template <class T>
void fault_has_text(const std::expected<T, minisign::Fault>& r) {
  if (!r && minisign::message(r.error()).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view key_text = cut(rest);
  const std::string_view sig_text = cut(rest);
  const std::span<const std::uint8_t> signed_data(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

  fault_has_text(minisign::PublicKey::decode(key_text));
  fault_has_text(minisign::PublicKey::decode(sig_text));
  auto key = minisign::PublicKey::decode_file(key_text);
  auto signature = minisign::Signature::decode(sig_text);
  fault_has_text(key);
  fault_has_text(signature);
  if (!key || !signature) return 0;

  const auto whole = minisign::verify(*key, *signature, signed_data);
  auto stream = minisign::StreamVerifier::begin(*key, *signature);
  if (!stream) {
    if (whole && signature->prehashed()) std::abort();
    return 0;
  }
  const std::size_t half = signed_data.size() / 2;
  stream->update(signed_data.first(half));
  stream->update(signed_data.subspan(half));
  if (stream->finish().has_value() != whole.has_value()) std::abort();
  return 0;
}
