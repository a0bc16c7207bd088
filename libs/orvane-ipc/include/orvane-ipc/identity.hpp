#pragma once
// What the launcher knows of a local peer process by itself, and the
// signature state of its executable. The registry holds it with the client;
// requests, grants and views hold copies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/records.hpp"

namespace orvane_ipc::identity {

// Who signed the executable, or why that is not known; tagged by "state".
struct SignatureVerified {
  std::string signer;
  friend bool operator==(const SignatureVerified&, const SignatureVerified&) = default;
};
struct SignatureUnsigned {
  std::string reason;
  friend bool operator==(const SignatureUnsigned&, const SignatureUnsigned&) = default;
};
struct SignatureUnchecked {
  std::string reason;
  friend bool operator==(const SignatureUnchecked&, const SignatureUnchecked&) = default;
};
using Signature = std::variant<SignatureVerified, SignatureUnsigned, SignatureUnchecked>;

// A 64-bit count written as its decimal digits inside a JSON string, so the
// page's double-based numbers cannot round it.
struct DecimalStringCodec {
  static void write(records::Writer& w, std::uint64_t v) { w.string(std::to_string(v)); }
  static void debug(std::string& out, std::uint64_t v) { out += std::to_string(v); }
};

// A process instance is named by (pid, started_at).
struct PeerIdentity {
  std::uint32_t pid = 0;
  // The process start time as the system reports it; only compared and
  // shown. Written as a decimal string.
  std::uint64_t started_at = 0;
  std::optional<std::string> image_path;
  std::optional<std::string> image_name;
  Signature signature;
  std::optional<std::string> command_line;
  std::optional<std::string> project_path_from_command_line;
  bool same_logon_session = false;
  bool same_user = false;
  friend bool operator==(const PeerIdentity&, const PeerIdentity&) = default;
};

}  // namespace orvane_ipc::identity

namespace records {

template <>
struct Codec<orvane_ipc::identity::SignatureVerified> : Record<orvane_ipc::identity::SignatureVerified> {
  using T = orvane_ipc::identity::SignatureVerified;
  static constexpr std::string_view name = "Verified";
  static constexpr auto fields = std::tuple(field<&T::signer>("signer"));
};
template <>
struct Codec<orvane_ipc::identity::SignatureUnsigned> : Record<orvane_ipc::identity::SignatureUnsigned> {
  using T = orvane_ipc::identity::SignatureUnsigned;
  static constexpr std::string_view name = "Unsigned";
  static constexpr auto fields = std::tuple(field<&T::reason>("reason"));
};
template <>
struct Codec<orvane_ipc::identity::SignatureUnchecked> : Record<orvane_ipc::identity::SignatureUnchecked> {
  using T = orvane_ipc::identity::SignatureUnchecked;
  static constexpr std::string_view name = "Unchecked";
  static constexpr auto fields = std::tuple(field<&T::reason>("reason"));
};
template <>
struct Codec<orvane_ipc::identity::Signature> : Tagged<orvane_ipc::identity::Signature> {
  static constexpr std::string_view name = "SignatureState";
  static constexpr std::string_view tag = "state";
  static constexpr std::array<std::string_view, 3> words = {"verified", "unsigned", "unchecked"};
};

template <>
struct Codec<orvane_ipc::identity::PeerIdentity> : Record<orvane_ipc::identity::PeerIdentity> {
  using T = orvane_ipc::identity::PeerIdentity;
  static constexpr std::string_view name = "PeerIdentity";
  static constexpr auto fields = std::tuple(
      field<&T::pid>("pid"), field<&T::started_at>("startedAt").with<orvane_ipc::identity::DecimalStringCodec>(),
      field<&T::image_path>("imagePath"), field<&T::image_name>("imageName"), field<&T::signature>("signature"),
      field<&T::command_line>("commandLine"), field<&T::project_path_from_command_line>("projectPathFromCommandLine"),
      field<&T::same_logon_session>("sameLogonSession"), field<&T::same_user>("sameUser"));
};

}  // namespace records
