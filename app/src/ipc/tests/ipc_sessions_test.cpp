// The client registry as the sign-in code uses it: who may receive
// credentials, the credential push, and the end of every session.
#include <algorithm>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "boundary/peer_records.hpp"
#include "ipc/clients.hpp"
#include "ipc_wire.hpp"
#include "logging/capture.hpp"

namespace {

using orvane::ipc::Sessions;

using ipc_test::Wire;

// Each call builds a separate record with the same pid and path, so the granted client and the
// stranger below differ only in the grant and in the sink they write to.
std::shared_ptr<const boundary::PeerIdentity> tool_identity() {
  auto id = std::make_shared<boundary::PeerIdentity>();
  id->pid = 31;
  id->image_path = "/opt/tool/bin/tool";
  return id;
}

// Attaches a client without an identity, an identified one with a grant and an identified one
// without, then checks the ids offered for pushing, the result of each push, the frames written
// and the log.
TEST(IpcSessions, CredentialsGoToTheGameAndGrantedPeersOnly) {
  logging::LogCapture logs;
  auto wire_owner = std::make_shared<Wire>();
  Wire& wire = *wire_owner;
  Sessions sessions;
  auto game = sessions.attach("game-1", nullptr, {}, wire.sink("game"));
  auto granted = sessions.attach("tool", tool_identity(), {}, wire.sink("granted"));
  granted->set_granted(true);
  auto stranger = sessions.attach("tool", tool_identity(), {}, wire.sink("stranger"));
  // Ids count up from 0 in the order of attaching: game 0, granted 1, stranger 2. The 99 used
  // further down therefore belongs to nobody.
  EXPECT_EQ(game->id(), 0u);
  EXPECT_EQ(stranger->id(), 2u);

  std::vector<std::uint64_t> ids;
  for (const auto& c : sessions.granted_clients()) ids.push_back(c->id());
  // Sorted first, so the check does not depend on the order in which granted_clients lists them.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{game->id(), granted->id()}));

  EXPECT_TRUE(sessions.push_token(game->id(), "ovc_a", 1893456000));
  EXPECT_TRUE(sessions.push_token(granted->id(), "ovc_b", 1893456000));
  EXPECT_TRUE(sessions.push_token(granted->id(), "ovc_c", 1893456000));
  EXPECT_FALSE(sessions.push_token(stranger->id(), "ovc_d", 1893456000));
  EXPECT_FALSE(sessions.push_token(99, "ovc_e", 1893456000));
  // A push only queues its frame and the client's writer delivers it later, so the wire may be
  // read only after this wait.
  ipc_test::drain(sessions);

  EXPECT_EQ(
      wire.of("game"),
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"session/tokenUpdated","params":{"credential":"ovc_a","expiresAt":1893456000}})"}));
  EXPECT_EQ(wire.of("granted").size(), 2u);
  EXPECT_TRUE(wire.of("stranger").empty());
  // The first push to an identified peer is announced once.
  auto announced = logs.find("pushing a live credential to a granted peer");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].field("pid"), "31");
  // Both refusals return false, but the log tells them apart: a known id without a grant, and an
  // id that is not attached.
  EXPECT_EQ(logs.find("not pushing a credential to a peer without a grant").size(), 1u);
  EXPECT_EQ(logs.find("no such client to push a credential to").size(), 1u);

  // A granted peer that is gone again no longer receives anything.
  sessions.remove(granted->id());
  EXPECT_FALSE(sessions.push_token(granted->id(), "ovc_f", 1893456000));
  // All test credentials start with "ovc_", so one search per field shows that none was logged,
  // refused pushes included.
  for (const auto& e : logs.events()) {
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find("ovc_"), std::string::npos) << e.message;
  }
}

TEST(IpcSessions, EndAllTellsEveryClientAndDropsClosedOnes) {
  auto wire_owner = std::make_shared<Wire>();
  Wire& wire = *wire_owner;
  Sessions sessions;
  sessions.end_all("signed-out");  // nobody connected: nothing to do

  auto game = sessions.attach("game-1", nullptr, {}, wire.sink("game"));
  auto dead = sessions.attach("game-2", nullptr, {}, wire.sink("dead"));
  auto stranger = sessions.attach("tool", tool_identity(), {}, wire.sink("stranger"));
  // A client whose writer died: its transport failed a write.
  wire.close("dead");
  // Queuing still succeeds on a closed wire. The failure appears only when the writer tries the
  // frame, hence the wait before end_all.
  ASSERT_TRUE(dead->send("{}"));
  ipc_test::drain(dead);

  sessions.end_all("expired");
  ipc_test::drain(sessions);
  const std::string ended = R"({"jsonrpc":"2.0","method":"session/ended","params":{"reason":"expired"}})";
  EXPECT_EQ(wire.of("game"), std::vector<std::string>{ended});
  EXPECT_EQ(wire.of("stranger"), std::vector<std::string>{ended});
  EXPECT_TRUE(wire.of("dead").empty());
  // The closed client was dropped; the others stay connected.
  EXPECT_EQ(sessions.granted_clients().size(), 1u);
  // Both game clients have no identity and would count as granted, so the count of 1 above already
  // shows that this one is gone.
  EXPECT_FALSE(sessions.push_token(dead->id(), "ovc_x", 1));
  EXPECT_TRUE(sessions.push_token(game->id(), "ovc_y", 1));
}

}  // namespace
