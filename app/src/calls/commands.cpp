#include "calls/commands.hpp"

#include "calls/call_links.hpp"

namespace orvane::calls {

namespace {

std::optional<shell::CommandReply> call_take_link(Call&) {
  auto id = take_call_link();
  return json_reply(id ? shell::json_quote(*id) : "null");
}

constexpr CommandBody bodies[] = {
    {"call_take_link", &call_take_link},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::calls
