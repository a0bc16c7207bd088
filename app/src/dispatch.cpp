#include "dispatch.hpp"

namespace orvane {

shell::CommandHandler invoke_handler(shell::Shell&) {
  return [](shell::CommandRequest, shell::Responder) { return false; };
}

}  // namespace orvane
