/*
 * Checks the JSON written for peer identities, access requests and grants, the session channel,
 * and the login and withdrawal events. The checks go one way, from record to text, through
 * as_text. Identity spells out the JSON of a full identity, and FullView reuses that text inside a
 * complete view, so unity_identity feeds both. Key style differs by record: peer records use
 * camelCase, while the session summary nested in events keeps snake_case.
 */
#include "boundary/peer_records.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace {

// Unwraps the result directly, so it suits only records that are expected to write without an
// error.
template <class T>
std::string as_text(const T& v) {
  return records::to_text(v).value();
}

// A fully filled identity. Identity compares it with a literal, so a changed value here needs the
// same change there, while FullView follows by itself.
boundary::PeerIdentity unity_identity() {
  boundary::PeerIdentity id;
  id.pid = 4242;
  id.started_at = 133'497'446'400'000'000ull;
  id.image_path = "C:\\Unity\\Editor\\Unity.exe";
  id.image_name = "Unity.exe";
  id.signature = boundary::SignatureVerified{"Unity Technologies SF"};
  id.command_line = "Unity.exe -projectPath C:\\W";
  id.project_path_from_command_line = "C:\\W";
  id.same_logon_session = true;
  id.same_user = true;
  return id;
}

TEST(PeerRecords, EmptyView) {
  // A default view still writes every key: the channel's empty texts as null and the three lists
  // as empty arrays.
  EXPECT_EQ(
      as_text(boundary::PeerAccessView{}),
      R"({"channel":{"enabled":false,"address":null,"error":null},"pending":[],"granted":[],"allowedProjects":[]})");
  EXPECT_EQ(as_text(boundary::SessionChannelStatus{true, "127.0.0.1:23100", {}}),
            R"({"enabled":true,"address":"127.0.0.1:23100","error":null})");
  EXPECT_EQ(as_text(boundary::SessionChannelStatus{true, {}, "address in use"}),
            R"({"enabled":true,"address":null,"error":"address in use"})");
}

TEST(PeerRecords, Identity) {
  auto id = unity_identity();
  // The pid is a JSON number but startedAt is a quoted string. A reader that holds numbers as
  // doubles is exact only up to 2^53, about 9.007e15, and this value is about 1.3e17.
  EXPECT_EQ(
      as_text(id),
      R"({"pid":4242,"startedAt":"133497446400000000","imagePath":"C:\\Unity\\Editor\\Unity.exe","imageName":"Unity.exe",)"
      R"("signature":{"state":"verified","signer":"Unity Technologies SF"},"commandLine":"Unity.exe -projectPath C:\\W",)"
      R"("projectPathFromCommandLine":"C:\\W","sameLogonSession":true,"sameUser":true})");

  boundary::PeerIdentity bare;
  bare.pid = 7;
  // The largest 64-bit value, 20 digits, must come out in full and unsigned.
  bare.started_at = std::numeric_limits<std::uint64_t>::max();
  bare.signature = boundary::SignatureUnsigned{"the file is not signed"};
  EXPECT_EQ(as_text(bare), R"({"pid":7,"startedAt":"18446744073709551615","imagePath":null,"imageName":null,)"
                           R"("signature":{"state":"unsigned","reason":"the file is not signed"},"commandLine":null,)"
                           R"("projectPathFromCommandLine":null,"sameLogonSession":false,"sameUser":false})");
  // Zero is a value like the others here: it is written as "0", not as null.
  bare.started_at = 0;
  EXPECT_NE(as_text(bare).find(R"("startedAt":"0")"), std::string::npos);

  // Each row holds a signature, its JSON and its label. The label is the signer's name for a
  // verified signature and otherwise the bare state word, so the reason shows in the JSON but not
  // in the label.
  const std::tuple<boundary::SignatureState, const char*, const char*> signatures[] = {
      {boundary::SignatureVerified{"Maker"}, R"({"state":"verified","signer":"Maker"})", "Maker"},
      {boundary::SignatureUnsigned{"none"}, R"({"state":"unsigned","reason":"none"})", "unsigned"},
      {boundary::SignatureUnchecked{"no access"}, R"({"state":"unchecked","reason":"no access"})", "unchecked"},
  };
  for (const auto& [sig, json, label] : signatures) {
    EXPECT_EQ(as_text(sig), json);
    EXPECT_EQ(boundary::signer_label(sig), label);
  }
  // The debug form is separate from the JSON: it uses the capitalised alternative name and
  // unquoted field names.
  EXPECT_EQ(records::debug(boundary::SignatureState{boundary::SignatureUnchecked{"x"}}),
            R"(Unchecked { reason: "x" })");
}

TEST(PeerRecords, FullView) {
  // Fields not set below, such as client_version, project_name_claimed and standing, show how
  // defaults appear: null for the texts and false for the flag.
  boundary::PeerAccessView view;
  view.channel = {true, "127.0.0.1:23100", {}};
  boundary::AccessRequest req;
  req.request_id = 3;
  req.identity = unity_identity();
  req.purpose = "publish a package";
  req.client_name = "Builder";
  req.project_path_claimed = "C:\\W";
  req.can_always_allow = true;
  req.received_at = 1'767'225'600;
  view.pending.push_back(req);
  boundary::AccessGrant grant;
  grant.identity = unity_identity();
  grant.granted_at = 1'767'225'700;
  grant.project_path = "C:\\W";
  grant.project_path_verified = true;
  grant.expires_at = 1'767'229'300;
  grant.connected = true;
  view.granted.push_back(grant);
  // Allowed projects leave empty fields out instead of writing null. This one therefore yields
  // three keys, and the full one yields seven.
  orvane_launcher_core::settings::AllowedProject bare{"C:\\W", {}, "Maker", {}, 1'767'225'600, {}, {}};
  orvane_launcher_core::settings::AllowedProject full{"C:\\V", "V", "Maker", "Unity.exe", 10, 20, 15};
  view.allowed_projects = {bare, full};

  // Splicing in the written identity keeps this test on the records around it, as Identity already
  // checks that text against a literal.
  const std::string identity = as_text(unity_identity());
  EXPECT_EQ(
      as_text(view),
      R"({"channel":{"enabled":true,"address":"127.0.0.1:23100","error":null},)"
      R"("pending":[{"requestId":3,"identity":)" +
          identity +
          R"(,"purpose":"publish a package","clientName":"Builder","clientVersion":null,)"
          R"("projectPathClaimed":"C:\\W","projectNameClaimed":null,"canAlwaysAllow":true,"receivedAt":1767225600}],)"
          R"("granted":[{"identity":)" +
          identity +
          R"(,"grantedAt":1767225700,"purpose":null,"clientName":null,"projectPath":"C:\\W",)"
          R"("projectPathVerified":true,"standing":false,"expiresAt":1767229300,"connected":true}],)"
          R"("allowedProjects":[{"projectPath":"C:\\W","signer":"Maker","addedAt":1767225600},)"
          R"({"projectPath":"C:\\V","projectName":"V","signer":"Maker","imageName":"Unity.exe","addedAt":10,"expiresAt":20,"lastUsedAt":15}]})");
}

TEST(PeerRecords, Events) {
  using boundary::WithdrawReason;
  // Here the largest 64-bit value is a bare JSON number, unlike startedAt, which is quoted.
  EXPECT_EQ(as_text(boundary::AccessWithdrawn{18446744073709551615ull, WithdrawReason::Exited}),
            R"({"requestId":18446744073709551615,"reason":"exited"})");
  EXPECT_EQ(as_text(boundary::AccessWithdrawn{2, WithdrawReason::Decided}), R"({"requestId":2,"reason":"decided"})");
  EXPECT_EQ(as_text(boundary::AccessWithdrawn{2, WithdrawReason::Expired}), R"({"requestId":2,"reason":"expired"})");

  boundary::SessionSummary signed_in{true, "ana"};
  EXPECT_EQ(as_text(boundary::LoginFinished{signed_in, {}, {}}),
            R"({"session":{"authenticated":true,"user_handle":"ana"},"error":null})");
  // A warning can accompany a successful sign-in: the session is authenticated and error stays
  // null. The warning key is left out when empty, while error is written either way.
  EXPECT_EQ(
      as_text(boundary::LoginFinished{signed_in, {}, "could not keep the session on this PC"}),
      R"({"session":{"authenticated":true,"user_handle":"ana"},"error":null,"warning":"could not keep the session on this PC"})");
  EXPECT_EQ(as_text(boundary::LoginFinished{{}, "The sign-in link has expired.", {}}),
            R"({"session":{"authenticated":false,"user_handle":null},"error":"The sign-in link has expired."})");

  using boundary::SessionEndReason;
  EXPECT_EQ(as_text(boundary::SessionChanged{{}, SessionEndReason::SignedOut}),
            R"({"session":{"authenticated":false,"user_handle":null},"reason":"signed-out"})");
  // The text up to and including the comma after the session object is 54 characters, so
  // substr(54) leaves only the reason. A change to the signed-out session's JSON moves that
  // offset.
  EXPECT_EQ(as_text(boundary::SessionChanged{{}, SessionEndReason::Expired}).substr(54), R"("reason":"expired"})");
  EXPECT_EQ(as_text(boundary::SessionChanged{{}, SessionEndReason::Banned}).substr(54), R"("reason":"banned"})");
}

}  // namespace
