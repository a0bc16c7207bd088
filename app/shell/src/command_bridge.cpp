/*
 * Builds the texts of command replies and lets each call be answered once. The state of a
 * Responder is shared and locked, so the first answer wins and later ones are dropped.
 */
#include "shell/command_bridge.hpp"

#include <mutex>

#include <fmt/format.h>

#include <records/utf8.hpp>
#include <records/writer.hpp>

namespace shell {

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }
std::string not_allowed_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

std::string json_quote(std::string_view text) {
  // `lossy` stands outside the block because `text` views it after invalid UTF-8 has been
  // replaced.
  std::string lossy;
  if (!records::valid_utf8(text)) {
    lossy = records::utf8_lossy(text);
    text = lossy;
  }
  std::string out;
  records::append_escaped(out, text);
  return out;
}

CommandReply CommandReply::error_text(std::string_view message) { return {false, json_quote(message)}; }

struct Responder::State {
  std::mutex mutex;
  bool answered = false;
  std::function<void(CommandReply)> deliver;
};

Responder::Responder(std::function<void(CommandReply)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Responder::answer(CommandReply reply) const {
  if (!state_) return;
  std::function<void(CommandReply)> deliver;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    deliver = std::move(state_->deliver);
  }
  // Called after the lock is released, so a callback that uses this Responder again does not
  // deadlock.
  if (deliver) deliver(std::move(reply));
}

bool Responder::answered() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

}  // namespace shell
