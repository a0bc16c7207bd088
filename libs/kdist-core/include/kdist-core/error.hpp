#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace kdist_core {

// The variants of DistError, in declaration order: the index of each
// payload type in DistError::Payload.
enum class DistErrorKind : std::uint8_t {
  DepotHashMismatch,
  ChunkHashMismatch,
  RootHashMismatch,
  DeltaVerifyFailed,
  DeltaFailed,
  UnsupportedPatchAlgorithm,
  UnsupportedPatchCompression,
  PatchManifestTooNew,
  MissingPatchUrl,
  MissingChunkKey,
  InvalidHash,
  EncryptionFailed,
  DecryptionFailed,
  PathTraversal,
  ManifestParse,
  Io,
  Network,
  CdnStatus,
  CdnRetriesExhausted,
  Paused,
  FilePathCollision,
  CaseConflict,
  CompressionFailed,
  DecompressionFailed,
  InvalidSymlinkTarget,
  Relocate,
  Quarantined,
};

// One file that could not be brought up to date and was set aside.
struct QuarantinedFile {
  std::string path;         // manifest path, relative to the install folder
  std::string error;        // display text of the error that made the file give up
  std::error_code cause{};  // the system error behind it, when it was one
  // The variant of that error, so the user can be told what went wrong.
  DistErrorKind kind = DistErrorKind::Io;

  std::string debug() const;
  friend bool operator==(const QuarantinedFile&, const QuarantinedFile&) = default;
};

// The one error type of the distribution core. message() is the text the
// user reads; debug() names the variant and its fields, for logs only.
class DistError {
 public:
  using Kind = DistErrorKind;

  struct DepotHashMismatch {};
  // clang-format off: one line per payload
  struct ChunkHashMismatch { std::string expected, got; };
  struct RootHashMismatch {};
  struct DeltaVerifyFailed {};
  struct DeltaFailed { std::string cause; };
  struct UnsupportedPatchAlgorithm { std::string algorithm; };
  struct UnsupportedPatchCompression { std::string compression; };
  struct PatchManifestTooNew { std::uint32_t found = 0, supported = 0; };
  struct MissingPatchUrl { std::string depot_id; };
  struct MissingChunkKey {};
  struct InvalidHash {};
  struct EncryptionFailed {};
  struct DecryptionFailed {};
  struct PathTraversal { std::string path; };
  struct ManifestParse { std::string message; };
  // An operating-system error; `text` replaces the code's own text when the
  // failure has a more precise description.
  struct Io { std::error_code code; std::string text; };
  // The HTTP client's error, kept as its display text.
  struct Network { std::string text; };
  struct CdnStatus { std::uint16_t status = 0; std::string url; };
  struct CdnRetriesExhausted { std::string url, last_error; };
  struct Paused {};
  struct FilePathCollision { std::string path, depot_a, depot_b; };
  struct CaseConflict { std::string path_a, path_b; };
  struct CompressionFailed { std::string cause; };
  struct DecompressionFailed { std::string cause; };
  struct InvalidSymlinkTarget { std::string target; };
  struct Relocate { std::string cause; };
  struct Quarantined { std::vector<QuarantinedFile> files; };
  // clang-format on

  using Payload =
      std::variant<DepotHashMismatch, ChunkHashMismatch, RootHashMismatch, DeltaVerifyFailed, DeltaFailed,
                   UnsupportedPatchAlgorithm, UnsupportedPatchCompression, PatchManifestTooNew, MissingPatchUrl,
                   MissingChunkKey, InvalidHash, EncryptionFailed, DecryptionFailed, PathTraversal, ManifestParse, Io,
                   Network, CdnStatus, CdnRetriesExhausted, Paused, FilePathCollision, CaseConflict, CompressionFailed,
                   DecompressionFailed, InvalidSymlinkTarget, Relocate, Quarantined>;

  template <typename T>
    requires std::is_constructible_v<Payload, T&&>
  DistError(T&& payload)
      : payload_(std::forward<T>(payload)) {}  // NOLINT(google-explicit-constructor): implicit on purpose

  // Conversion from an operating-system error.
  static DistError io(std::error_code code, std::string text = {});
  static DistError from_errno(int err, std::string text = {});
  // Conversion from an HTTP client error's display text.
  static DistError network(std::string text);

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&payload_);
  }

  std::string message() const;
  std::string debug() const;

 private:
  Payload payload_;
};

}  // namespace kdist_core
