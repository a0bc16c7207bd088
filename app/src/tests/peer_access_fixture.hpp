#pragma once
// Local programs that ask for the account: real processes (orvane-ipc-peer,
// so liveness checks see them run and end) with identities built by the
// test, and the back end's peer-access state around them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth_fixture.hpp"
#include "ipc/access.hpp"
#include "ipc/parts.hpp"
#include "orvane-ipc/identity.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/running_program.hpp"

namespace peer_test {

namespace identity = orvane_ipc::identity;

inline constexpr std::string_view signer = "Orvane Creator Tools";

// A running program and who it claims to be. `end()` lets it exit and reaps it.
struct Peer {
  std::unique_ptr<test_support::RunningProgram> program;
  identity::PeerIdentity identity;
  std::shared_ptr<const identity::PeerIdentity> shared() const {
    return std::make_shared<const identity::PeerIdentity>(identity);
  }
  void end() { program.reset(); }
};

// A verified program with a project on its command line unless told otherwise.
inline Peer start_peer(std::optional<std::string> project = "/work/projects/Forest",
                       identity::Signature signature = identity::SignatureVerified{std::string(signer)},
                       std::vector<std::string> extra_args = {}) {
  Peer p;
  std::vector<std::string> argv = {test_support::program_path("orvane-ipc-peer"), "--print-fds", "--control"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  p.program = std::make_unique<test_support::RunningProgram>(argv);
  auto& id = p.identity;
  id.pid = static_cast<std::uint32_t>(p.program->pid());
  id.started_at = identity::process_start_time(id.pid).value();
  id.image_path = test_support::program_path("orvane-ipc-peer");
  id.image_name = "orvane-ipc-peer";
  id.signature = std::move(signature);
  id.project_path_from_command_line = std::move(project);
  id.same_user = true;
  id.same_logon_session = true;
  return p;
}

// The signed-out back end with the peer-access state, the session channel's
// record and real settings; commands go through the dispatcher.
struct PeerAccessFixture : auth_test::AuthFixture {
  orvane::ipc::AccessState& access() { return *state->part<orvane::ipc::IpcParts>().peer_access; }
  // What a call of the access state reads, as the state holds it now.
  orvane::ipc::AccessInputs inputs() { return {state->settings, *state->clock}; }
  shell::CommandReply command(std::string cmd, std::string args = "{}") {
    return app->invoke_sync("main", std::move(cmd), std::move(args));
  }
};

}  // namespace peer_test
