/*
 * Builds error values and renders them in two forms. The factory functions wrap a payload in a
 * variant; message() turns it into a sentence for people, while debug() gives a structured form
 * with the alternative's name and quoted texts. Both visit the variant with one handler per
 * alternative, so a new alternative needs a handler in each before the code compiles. Quarantined
 * files have their own debug form, which the outer one joins into a list.
 */
#include "kdist-core/error.hpp"

#include <fmt/format.h>

namespace kdist_core {
namespace {

// Quoted the way the diagnostic form shows texts.
std::string quoted(const std::string& s) {
  // Only the quote, backslash, newline, carriage return and tab are escaped; other control
  // characters and non-ASCII bytes pass unchanged. The three characters a"b come out as "a\"b".
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// An empty text falls back to the error category's wording for the code, so an Io error still says
// what happened. message() and debug() both go through here.
std::string io_text(const DistError::Io& e) { return e.text.empty() ? e.code.message() : e.text; }

// Merges the handler lambdas into one callable with all their call operators. The using line is
// needed, because operators inherited from several bases would otherwise be ambiguous. The
// template arguments are deduced from the braced list.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

std::string QuarantinedFile::debug() const {
  // Doubled braces print as single ones. Path and error are quoted, so a comma or brace inside
  // them can't be mistaken for structure.
  return fmt::format("QuarantinedFile {{ path: {}, error: {} }}", quoted(path), quoted(error));
}

DistError DistError::io(std::error_code code, std::string text) { return DistError(Io{code, std::move(text)}); }

DistError DistError::from_errno(int err, std::string text) {
  // The generic category reads err as a POSIX errno value, so ENOENT compares equal to
  // std::errc::no_such_file_or_directory.
  return io(std::error_code(err, std::generic_category()), std::move(text));
}

DistError DistError::network(std::string text) { return DistError(Network{std::move(text)}); }

std::string DistError::message() const {
  // std::visit needs the same return type from all handlers, so those that return a literal spell
  // out std::string; they would otherwise yield const char*.
  return std::visit(
      Overloaded{
          [](const DepotHashMismatch&) -> std::string { return "depot hash mismatch"; },
          [](const ChunkHashMismatch& e) {
            return fmt::format("chunk hash mismatch: expected {}, got {}", e.expected, e.got);
          },
          [](const RootHashMismatch&) -> std::string { return "root hash mismatch after assembly"; },
          [](const DeltaVerifyFailed&) -> std::string { return "delta verify failed"; },
          [](const DeltaFailed& e) { return fmt::format("delta generation/apply failed: {}", e.cause); },
          [](const UnsupportedPatchAlgorithm& e) {
            return fmt::format("unsupported patch algorithm: {}", e.algorithm);
          },
          [](const UnsupportedPatchCompression& e) {
            return fmt::format("unsupported patch compression: {}", e.compression);
          },
          [](const PatchManifestTooNew& e) {
            // Both versions are given: found 3 with supported 2 reads "patch manifest is version
            // 3, this build reads up to 2".
            return fmt::format("patch manifest is version {}, this build reads up to {}", e.found, e.supported);
          },
          [](const MissingPatchUrl& e) {
            return fmt::format(
                "depot {}: no patch_url - manifests are presign-only; fetch the version manifest "
                "from the API",
                e.depot_id);
          },
          [](const MissingChunkKey&) -> std::string { return "missing chunk key in ck manifest"; },
          [](const InvalidHash&) -> std::string { return "invalid multihash"; },
          [](const EncryptionFailed&) -> std::string { return "encryption failed"; },
          [](const DecryptionFailed&) -> std::string { return "decryption failed"; },
          [](const PathTraversal& e) { return fmt::format("path traversal: {}", e.path); },
          [](const ManifestParse& e) { return fmt::format("manifest parse: {}", e.message); },
          [](const Io& e) { return fmt::format("io: {}", io_text(e)); },
          [](const Network& e) { return fmt::format("network: {}", e.text); },
          [](const CdnStatus& e) { return fmt::format("cdn error: {} for {}", e.status, e.url); },
          [](const CdnRetriesExhausted& e) {
            return fmt::format("cdn exhausted retries for {}: {}", e.url, e.last_error);
          },
          [](const Paused&) -> std::string { return "operation paused"; },
          [](const FilePathCollision& e) {
            return fmt::format("file path collision: {} claimed by depots {} and {}", e.path, e.depot_a, e.depot_b);
          },
          [](const CaseConflict& e) {
            return fmt::format("case conflict: paths {} and {} differ only by case", e.path_a, e.path_b);
          },
          [](const CompressionFailed& e) { return fmt::format("compression failed: {}", e.cause); },
          [](const DecompressionFailed& e) { return fmt::format("decompression failed: {}", e.cause); },
          [](const InvalidSymlinkTarget& e) { return fmt::format("invalid symlink target: {}", e.target); },
          [](const Relocate& e) { return fmt::format("relocate: {}", e.cause); },
          [](const Quarantined& e) {
            // Only the count goes into the sentence; the paths and their errors come from debug().
            return fmt::format("{} file(s) quarantined due to persistent download failures", e.files.size());
          },
      },
      payload_);
}

// Mirrors message() alternative by alternative. One without data prints its bare name, one with a
// single text puts it in parentheses, and one with several fields names them inside braces. Unlike
// message(), the Io form also shows the numeric code next to the text.
std::string DistError::debug() const {
  return std::visit(
      Overloaded{
          [](const DepotHashMismatch&) -> std::string { return "DepotHashMismatch"; },
          [](const ChunkHashMismatch& e) {
            // For the hashes a1 and b2 this prints ChunkHashMismatch { expected: "a1", got: "b2"
            // }.
            return fmt::format("ChunkHashMismatch {{ expected: {}, got: {} }}", quoted(e.expected), quoted(e.got));
          },
          [](const RootHashMismatch&) -> std::string { return "RootHashMismatch"; },
          [](const DeltaVerifyFailed&) -> std::string { return "DeltaVerifyFailed"; },
          [](const DeltaFailed& e) { return fmt::format("DeltaFailed({})", quoted(e.cause)); },
          [](const UnsupportedPatchAlgorithm& e) {
            return fmt::format("UnsupportedPatchAlgorithm({})", quoted(e.algorithm));
          },
          [](const UnsupportedPatchCompression& e) {
            return fmt::format("UnsupportedPatchCompression({})", quoted(e.compression));
          },
          [](const PatchManifestTooNew& e) {
            return fmt::format("PatchManifestTooNew {{ found: {}, supported: {} }}", e.found, e.supported);
          },
          [](const MissingPatchUrl& e) { return fmt::format("MissingPatchUrl({})", quoted(e.depot_id)); },
          [](const MissingChunkKey&) -> std::string { return "MissingChunkKey"; },
          [](const InvalidHash&) -> std::string { return "InvalidHash"; },
          [](const EncryptionFailed&) -> std::string { return "EncryptionFailed"; },
          [](const DecryptionFailed&) -> std::string { return "DecryptionFailed"; },
          [](const PathTraversal& e) { return fmt::format("PathTraversal({})", quoted(e.path)); },
          [](const ManifestParse& e) { return fmt::format("ManifestParse({})", quoted(e.message)); },
          [](const Io& e) { return fmt::format("Io {{ code: {}, message: {} }}", e.code.value(), quoted(io_text(e))); },
          [](const Network& e) { return fmt::format("Network({})", quoted(e.text)); },
          [](const CdnStatus& e) {
            return fmt::format("CdnStatus {{ status: {}, url: {} }}", e.status, quoted(e.url));
          },
          [](const CdnRetriesExhausted& e) {
            return fmt::format("CdnRetriesExhausted {{ url: {}, last_error: {} }}", quoted(e.url),
                               quoted(e.last_error));
          },
          [](const Paused&) -> std::string { return "Paused"; },
          [](const FilePathCollision& e) {
            return fmt::format("FilePathCollision {{ path: {}, depot_a: {}, depot_b: {} }}", quoted(e.path),
                               quoted(e.depot_a), quoted(e.depot_b));
          },
          [](const CaseConflict& e) {
            return fmt::format("CaseConflict {{ path_a: {}, path_b: {} }}", quoted(e.path_a), quoted(e.path_b));
          },
          [](const CompressionFailed& e) { return fmt::format("CompressionFailed({})", quoted(e.cause)); },
          [](const DecompressionFailed& e) { return fmt::format("DecompressionFailed({})", quoted(e.cause)); },
          [](const InvalidSymlinkTarget& e) { return fmt::format("InvalidSymlinkTarget({})", quoted(e.target)); },
          [](const Relocate& e) { return fmt::format("Relocate({})", quoted(e.cause)); },
          [](const Quarantined& e) {
            std::string files;
            for (const auto& f : e.files) {
              // An entry's debug text is never empty, so a non-empty string means one has already
              // been written and a separator is due. No files give an empty list, [].
              if (!files.empty()) files += ", ";
              files += f.debug();
            }
            // The list goes in as an argument, and fmt does not scan arguments for placeholders,
            // so the braces inside it stay as they are.
            return fmt::format("Quarantined {{ files: [{}] }}", files);
          },
      },
      payload_);
}

}  // namespace kdist_core
