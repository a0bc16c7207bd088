#include "ipc/access.hpp"

#include "ipc/sessions.hpp"

namespace orvane::ipc::access {

// The access state holds no grants yet, so there is nothing to withdraw.
void revoke_unsigned(AccessState&, shell::Shell&) {}

}  // namespace orvane::ipc::access
