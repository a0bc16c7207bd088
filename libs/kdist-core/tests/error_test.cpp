/*
 * Pins the outward forms of DistError: the message text, the number behind each kind and the debug
 * text. An error is built from one of its nested structs or from a helper such as from_errno, then
 * read back through message(), kind() or debug(). The expected strings are compared whole, so a
 * changed word, quote or space fails here.
 */
#include "kdist-core/error.hpp"

#include <cctype>

#include <gtest/gtest.h>

namespace {

using kdist_core::DistError;
using kdist_core::QuarantinedFile;

TEST(DistError, DisplayTexts) {
  const std::vector<QuarantinedFile> three{{"a", "x"}, {"b", "y"}, {"c", "z"}};
  // The rows follow the order of the kinds, with two rows for io and two for Quarantined. An io
  // error made from an errno shows the system's text, while one given its own detail shows that
  // instead: "short read", not the text of io_error. Quarantined prints how many files it holds,
  // so an empty list reads "0 file(s)".
  const std::pair<DistError, std::string> cases[] = {
      {DistError::DepotHashMismatch{}, "depot hash mismatch"},
      {DistError::ChunkHashMismatch{"E", "G"}, "chunk hash mismatch: expected E, got G"},
      {DistError::RootHashMismatch{}, "root hash mismatch after assembly"},
      {DistError::DeltaVerifyFailed{}, "delta verify failed"},
      {DistError::DeltaFailed{"c"}, "delta generation/apply failed: c"},
      {DistError::UnsupportedPatchAlgorithm{"unknown(9)"}, "unsupported patch algorithm: unknown(9)"},
      {DistError::UnsupportedPatchCompression{"unknown(3)"}, "unsupported patch compression: unknown(3)"},
      {DistError::PatchManifestTooNew{3, 2}, "patch manifest is version 3, this build reads up to 2"},
      {DistError::MissingPatchUrl{"d7"},
       "depot d7: no patch_url - manifests are presign-only; fetch the version manifest from the "
       "API"},
      {DistError::MissingChunkKey{}, "missing chunk key in ck manifest"},
      {DistError::InvalidHash{}, "invalid multihash"},
      {DistError::EncryptionFailed{}, "encryption failed"},
      {DistError::DecryptionFailed{}, "decryption failed"},
      {DistError::PathTraversal{"../x"}, "path traversal: ../x"},
      {DistError::ManifestParse{"Custom(\"missing field `files`\")"},
       "manifest parse: Custom(\"missing field `files`\")"},
      {DistError::from_errno(ENOENT), "io: No such file or directory"},
      {DistError::io(std::make_error_code(std::errc::io_error), "short read"), "io: short read"},
      {DistError::network("connection refused"), "network: connection refused"},
      {DistError::CdnStatus{404, "x"}, "cdn error: 404 for x"},
      {DistError::CdnRetriesExhausted{"u", "cdn error: 503 for u"},
       "cdn exhausted retries for u: cdn error: 503 for u"},
      {DistError::Paused{}, "operation paused"},
      {DistError::FilePathCollision{"a.dat", "d1", "d2"}, "file path collision: a.dat claimed by depots d1 and d2"},
      {DistError::CaseConflict{"A", "a"}, "case conflict: paths A and a differ only by case"},
      {DistError::CompressionFailed{"c"}, "compression failed: c"},
      {DistError::DecompressionFailed{"c"}, "decompression failed: c"},
      {DistError::InvalidSymlinkTarget{"/t"}, "invalid symlink target: /t"},
      {DistError::Relocate{"c"}, "relocate: c"},
      {DistError::Quarantined{three}, "3 file(s) quarantined due to persistent download failures"},
      {DistError::Quarantined{}, "0 file(s) quarantined due to persistent download failures"},
  };
  // Messages start without a capital and end without a full stop, so they can follow a prefix. The
  // cast is needed because isupper is undefined for negative char values.
  for (const auto& [err, text] : cases) {
    const auto msg = err.message();
    EXPECT_EQ(msg, text);
    EXPECT_NE(msg.back(), '.') << msg;
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(msg.front()))) << msg;
  }
}

// The numbers count from zero in declaration order. A kind inserted before Paused shifts both 19
// and 26; one inserted between Paused and Quarantined shifts just the 26.
TEST(DistError, KindFollowsDeclarationOrder) {
  EXPECT_EQ(DistError(DistError::DepotHashMismatch{}).kind(), DistError::Kind::DepotHashMismatch);
  EXPECT_EQ(static_cast<int>(DistError(DistError::Paused{}).kind()), 19);
  EXPECT_EQ(static_cast<int>(DistError(DistError::Quarantined{}).kind()), 26);
}

TEST(DistError, DebugFormNamesFields) {
  // Strings are quoted and inner quotes escaped, so b"c prints as "b\"c". An error without fields
  // prints its bare name with no braces, and a list prints its elements in the same form, nested.
  EXPECT_EQ(DistError(DistError::ChunkHashMismatch{"a", "b\"c"}).debug(),
            "ChunkHashMismatch { expected: \"a\", got: \"b\\\"c\" }");
  EXPECT_EQ(DistError(DistError::Paused{}).debug(), "Paused");
  EXPECT_EQ(DistError(DistError::Quarantined{{{"p", "e"}}}).debug(),
            "Quarantined { files: [QuarantinedFile { path: \"p\", error: \"e\" }] }");
}

}  // namespace
