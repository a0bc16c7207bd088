#pragma once
// What the launcher knows of a local peer process by itself, and the
// signature state of its executable. The registry holds it with the client;
// requests, grants and views hold copies. Reading it blocks on /proc: run it
// on a channel, reader or blocking-pool thread.
//
//   auto peer = PeerIdentity::of_process(pid);   // "could not open process 42: ..."
//   if (peer && still_running(peer->pid, peer->started_at)) ...

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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
  static void shape(records::Shapes& s) { s.simple("string"); }
};

// A process instance is named by (pid, started_at).
struct PeerIdentity {
  // Fails only when the process cannot be read at all ("could not open
  // process PID: ...") or its start time cannot ("could not read process
  // times: ..."); every other missing piece degrades to absent or false.
  static std::expected<PeerIdentity, std::string> of_process(std::uint32_t pid);

  std::uint32_t pid = 0;
  // The process start time in clock ticks since boot (/proc/PID/stat);
  // only compared and shown. Written as a decimal string.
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

// Why an executable does not count as signed. The kinds are those a
// signature verifier reports; this host has no verifier, so every check
// answers NotSigned.
struct SignerFailure {
  enum class Kind {
    NotSigned,
    Expired,
    UntrustedRoot,
    Distrusted,
    Modified,
    Status,  // any other verifier status, in `status`
    PathUnreadable,
    NoCertificate,
    Io,  // reading the file failed, described in `detail`
    NoSigner,
  };
  Kind kind = Kind::NotSigned;
  std::int32_t status = 0;
  std::string detail;

  // "the file is not signed", ..., "signature verification failed (status -2146762484)".
  std::string reason() const;
};
// The signer's name, or why there is none.
using SignerCheck = std::expected<std::string, SignerFailure>;

// The signature of a running process's executable, and of any file.
SignerCheck signer_of(std::uint32_t pid);
SignerCheck verify_file_signer(const std::filesystem::path& path);

// The user a process runs as, as text (its effective uid); none when unreadable.
std::optional<std::string> process_user_sid(std::uint32_t pid);
// The start time of a process; the error is "could not open process PID: ..."
// or "could not read process times: ...".
std::expected<std::uint64_t, std::string> process_start_time(std::uint32_t pid);

// The argument after the first "-projectPath" (12 bytes, ASCII case
// ignored); none when there is none, or it is missing or empty there.
std::optional<std::string> project_path_argument(const std::vector<std::string>& args);

// True while that process instance runs (a zombie has exited).
bool still_running(std::uint32_t pid, std::uint64_t started_at);
inline bool is_running(std::uint32_t pid, std::uint64_t started_at) { return still_running(pid, started_at); }
// (parent pid, executable name) of one process, or none.
std::optional<std::pair<std::uint32_t, std::string>> process_entry(std::uint32_t pid);
// The one process named `child_name` whose parent is named `parent_name`;
// none when there is none or there are several.
std::optional<std::uint32_t> find_process(std::string_view parent_name, std::string_view child_name);
// Executable names compared ignoring ASCII case.
bool image_name_matches(std::string_view a, std::string_view b);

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
