/*
 * Names a client by the first thing known about it: the app id when it has no peer, then a
 * non-empty project path from the command line, then the image path, the image name and finally
 * the pid.
 */
#include "ipc/child_client.hpp"

#include <fmt/format.h>

#include "boundary/peer_records.hpp"

namespace orvane::ipc {

auth::ChildClient child_client_from_peer(const ipc::ClientHandle& client) {
  const auto& peer = client.peer();
  if (!peer) return auth::ChildAppId{client.app()};
  if (peer->project_path_from_command_line && !peer->project_path_from_command_line->empty()) {
    return auth::ChildProjectPath{*peer->project_path_from_command_line};
  }
  // With neither path nor name, process 4120 becomes "pid-4120".
  std::string image = peer->image_path   ? *peer->image_path
                      : peer->image_name ? *peer->image_name
                                         : fmt::format("pid-{}", peer->pid);
  return auth::ChildImage{std::move(image), boundary::signer_label(peer->signature)};
}

}  // namespace orvane::ipc
