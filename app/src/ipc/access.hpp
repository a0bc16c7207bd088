#pragma once
// Withdrawing what local programs were granted.

namespace shell {
class Shell;
}

namespace orvane::ipc {
class AccessState;
}

namespace orvane::ipc::access {

// Revokes every grant held by a program without a signature: the grant goes,
// the program's sessions end with "access-revoked" and the page hears
// "peers-changed". Blocking: callers run it on the blocking pool.
void revoke_unsigned(AccessState& access, shell::Shell& app);

}  // namespace orvane::ipc::access
