/*
 * Checks how a package's trust is decided: which ids are reserved, which level a candidate gets,
 * whether approvals let it through, and whether a minisign signature matches an archive on disk.
 * Levels come from the candidate's own fields, with no archive at hand, while the VerifySignature
 * tests read a real file. Approval builds on the level, which settles whether the publisher's id
 * or the repository's URL is looked up. Signing keys are generated as the tests run; only the
 * built-in key's id is taken from the library.
 */
#include "kpm-core/trust.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/context.hpp"
#include "minisign_signer.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace trust = kpm_core::trust;
using kpm_core::errors::Error;
using kpm_core::errors::TrustLevel;
using kpm_core::repo::Publisher;

// A reserved prefix ends at a dot: "com.tolmek.tools" is reserved, "com.tolmekx" is not.
// "com.orvane.user" is reserved itself, but an id below it is free for its user.
TEST(Trust, ReservedIds) {
  for (const char* id :
       {"com.tolmek", "com.tolmek.tools", "com.marrow.sdk", "com.orvane.user", "com.unity.x", "org.lumenvr.a"}) {
    EXPECT_TRUE(trust::is_reserved_id(id)) << id;
  }
  for (const char* id : {"com.tolmekx", "com.orvane.user.jane.tool", "com.example.tool", "com", ""}) {
    EXPECT_FALSE(trust::is_reserved_id(id)) << id;
  }
}

// A signature line that claims the built-in key's id: enough for the
// listing-time check, which never sees the data.
std::string claims_builtin_key() {
  // A fresh key signs under the built-in key's id, so the id matches although the signature would
  // not verify against that key.
  const auto id = kpm_test::key_id_of(kpm_core::builtin_signing_key());
  return kpm_test::SigningKey::generate().sign("data", true, "c", &id);
}

TEST(Trust, LevelsByTable) {
  const std::string builtin = claims_builtin_key();
  const std::string other = kpm_test::SigningKey::generate().sign("data");
  const Publisher verified{"pub-1", "acme", true};
  const Publisher unverified{"pub-2", "jane", false};
  struct Row {
    const char* id;
    bool registry;
    std::optional<Publisher> publisher;
    std::optional<std::string> signature;
    TrustLevel level;
  };
  // Official takes a reserved id, the registry, a verified publisher and the built-in key's id
  // together. Without the id or the signature the level falls to verified, without a verified
  // publisher to community. Outside the registry it is third_party, even with the other three in
  // place.
  const std::vector<Row> rows = {
      {"com.tolmek.sdk", true, verified, builtin, TrustLevel::official},
      {"com.example.tool", true, verified, builtin, TrustLevel::verified},
      {"com.tolmek.sdk", true, verified, other, TrustLevel::verified},
      {"com.tolmek.sdk", true, verified, std::string("not a signature"), TrustLevel::verified},
      {"com.tolmek.sdk", true, verified, std::nullopt, TrustLevel::verified},
      {"com.tolmek.sdk", true, unverified, builtin, TrustLevel::community},
      {"com.tolmek.sdk", true, std::nullopt, builtin, TrustLevel::community},
      {"com.tolmek.sdk", false, verified, builtin, TrustLevel::third_party},
  };
  for (const auto& row : rows) {
    trust::Candidate c{row.id, "https://r.example/kpm.json", row.registry, row.publisher, row.signature};
    EXPECT_EQ(trust::trust_level(c), row.level) << row.id << " " << row.registry;
  }
}

TEST(Trust, SignatureValidSkipsKeysThatDoNotDecode) {
  auto key = kpm_test::SigningKey::generate();
  const std::string sig = key.sign("x");
  // The undecodable "%%%" is passed over and the next key is tried. A signature that cannot be
  // parsed gives plain false.
  EXPECT_TRUE(trust::signature_valid(sig, std::vector<std::string>{"%%%", key.public_text()}));
  EXPECT_FALSE(trust::signature_valid(sig, std::vector<std::string>{kpm_test::SigningKey::generate().public_text()}));
  EXPECT_FALSE(trust::signature_valid("garbage", std::vector<std::string>{key.public_text()}));
}

TEST(Trust, ApprovalsAndTheRecordOfARefusal) {
  kpm_core::config::Approvals approvals;
  approvals.publishers = {"pub-2"};
  approvals.repositories = {"https://third.example/kpm.json", "https://r.example/kpm.json"};

  // Community level, from the registry with an unverified publisher, so the approval comes from
  // "pub-2" in the publishers list.
  const trust::Candidate community{"com.jane.tool", "https://r.example/kpm.json", true,
                                   Publisher{"pub-2", "jane", false}, std::nullopt};
  EXPECT_TRUE(trust::is_approved(community, approvals));
  // An empty result means approved; otherwise it holds the refusal's details.
  EXPECT_FALSE(trust::require_approved(community, approvals));

  // Approving the registry's URL does not approve its community packages.
  auto other_publisher = community;
  other_publisher.publisher = Publisher{"pub-3", "joe", false};
  auto refusal = trust::require_approved(other_publisher, approvals);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->source, "joe (pub-3)");
  EXPECT_EQ(refusal->publisher, "pub-3");
  EXPECT_EQ(refusal->level, TrustLevel::community);
  EXPECT_EQ(Error(*refusal).message(),
            "com.jane.tool (community from joe (pub-3)) is not yet approved. Packages run Editor code when Unity "
            "imports them. Approve its source, or pass --allow-unverified");

  // With no publisher there is no id to match, so the package is refused and its source stays
  // empty.
  auto anonymous = community;
  anonymous.publisher.reset();
  refusal = trust::require_approved(anonymous, approvals);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->source, "");
  EXPECT_FALSE(refusal->publisher);

  // Outside the registry the repository's URL is what counts. Once the URL differs by a slash the
  // package is refused, although "pub-2" is approved and marked verified here.
  trust::Candidate third{"com.x.y", "https://third.example/kpm.json", false, Publisher{"pub-2", "jane", true},
                         std::nullopt};
  EXPECT_TRUE(trust::is_approved(third, approvals));
  third.repository = "https://third.example/kpm.json/";  // exact text only
  refusal = trust::require_approved(third, approvals);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->level, TrustLevel::third_party);
  EXPECT_EQ(refusal->source, "https://third.example/kpm.json/");
  EXPECT_EQ(refusal->repository, "https://third.example/kpm.json/");
  EXPECT_EQ(refusal->publisher, "pub-2");

  const trust::Candidate verified{"com.v.w", "https://r.example/kpm.json", true, Publisher{"p", "h", true},
                                  std::nullopt};
  // The verified level passes with empty approvals.
  EXPECT_TRUE(trust::is_approved(verified, kpm_core::config::Approvals{}));
}

class VerifySignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // More than one read block, so the data goes through the verifier in pieces.
    data.resize(200'000);
    // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is
    // 1792 + 1, which is 1 in the low eight bits. Blocks that were swapped or read twice would
    // therefore show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a test reads it.
    std::ofstream(archive, std::ios::binary) << data;
  }
  test_support::TempDir dir;
  // Built from dir, which must stay declared above it.
  std::filesystem::path archive = dir / "pkg.zip";
  std::string data;
  kpm_test::SigningKey key = kpm_test::SigningKey::generate();
};

TEST_F(VerifySignature, SecondKeyVerifiesWhenTheFirstDoesNotDecode) {
  // One key that does not decode, one that decodes but did not sign, then the signer: neither of
  // the first two may end the search.
  const std::vector<std::string> keys = {"not base64!", kpm_test::SigningKey::generate().public_text(),
                                         key.public_text()};
  auto result = trust::verify_signature(archive, key.sign(data), keys);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, trust::SignatureCheck::Verified);
}

// The trusted comment is the line as signed, up to its line break: blanks
// at its end are part of it, with LF or CRLF line ends alike.
TEST_F(VerifySignature, ATrustedCommentKeepsItsTrailingBlanks) {
  const std::vector<std::string> keys = {key.public_text()};
  for (const std::string trusted : {"timestamp:1 ", "timestamp:1\t", "file:a.zip  \t ", "timestamp:1"}) {
    std::string signature = key.sign(data, true, trusted);
    auto r = trust::verify_signature(archive, signature, keys);
    ASSERT_TRUE(r) << '"' << trusted << "\": " << r.error().message();
    EXPECT_EQ(*r, trust::SignatureCheck::Verified);
    // Inserting "\r" moves the line break to at + 1, so the search goes on from at + 2. Starting
    // at at + 1 would find the same break for ever.
    for (std::size_t at = signature.find('\n'); at != std::string::npos; at = signature.find('\n', at + 2))
      signature.insert(at, "\r");
    r = trust::verify_signature(archive, signature, keys);
    ASSERT_TRUE(r) << "CRLF \"" << trusted << "\": " << r.error().message();
  }
  // A blank that was not signed is not ignored either.
  std::string added = key.sign(data, true, "timestamp:1");
  // "timestamp:1" is 11 characters long, so the blank lands just before the line break.
  added.insert(added.find("timestamp:1") + 11, " ");
  EXPECT_FALSE(trust::verify_signature(archive, added, keys));
}

TEST_F(VerifySignature, FailuresAndTheirTexts) {
  const std::vector<std::string> keys = {key.public_text()};
  const std::string name = archive.string();
  const std::string good = key.sign(data);

  std::string flipped = data;
  // A single changed bit in the middle of the data is enough to fail.
  flipped[123'456] ^= 1;
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << flipped;
  auto r = trust::verify_signature(archive, good, keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Signature);
  EXPECT_EQ(r.error().message(), "signature check failed for " + name + ": The signature verification failed");
  // The data is put back so that the next case can fail only through its comment.
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << data;

  // The trusted comment is covered by the global signature.
  std::string comment_changed = good;
  // The signature over the data still holds here; only the one that covers the comment can fail.
  comment_changed.replace(comment_changed.find("file:a.zip"), 10, "file:b.zip");
  r = trust::verify_signature(archive, comment_changed, keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "signature check failed for " + name + ": The signature verification failed");

  r = trust::verify_signature(archive, "untrusted comment: x\n!!!\ntrusted comment: y\nAAAA\n", keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "signature check failed for " + name + ": cannot decode the signature: Invalid encoding in minisign data");

  // The key and data are right, but false asks for a signature without prehashing, which is
  // refused by its kind.
  r = trust::verify_signature(archive, key.sign(data, false), keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "signature check failed for " + name + ": Legacy signatures are not supported; sign with prehashing");

  r = trust::verify_signature(archive, kpm_test::SigningKey::generate().sign(data), keys);
  ASSERT_TRUE(r);
  // A key that is not in the list is a result, not an error, so a caller must look at the value
  // and not just at success.
  EXPECT_EQ(*r, trust::SignatureCheck::UnknownKey);

  r = trust::verify_signature(dir / "missing.zip", good, keys);
  ASSERT_FALSE(r);
  // An unreadable archive is an Io error, and its message lacks the "signature check failed"
  // prefix of the cases above.
  EXPECT_EQ(r.error().kind(), Error::Kind::Io);
  EXPECT_EQ(r.error().message(), (dir / "missing.zip").string() + ": No such file or directory (os error 2)");
}

}  // namespace
