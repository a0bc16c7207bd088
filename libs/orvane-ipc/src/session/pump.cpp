/*
 * Serves one client on the calling thread: it reads a frame, hands it to the handler and queues
 * the reply, until the input ends or fails, a frame is too long or a send is refused. Whatever
 * ends the loop, the client is then removed from the registry.
 */
#include "orvane-ipc/session/pump.hpp"

#include "logging/logging.hpp"
#include "orvane-ipc/session/frame_reader.hpp"
#include "orvane-ipc/session/frames.hpp"
#include "records/utf8.hpp"

namespace orvane_ipc::session {

void pump_frames(Sessions& sessions, const Client& client, std::unique_ptr<ByteSource> reader,
                 const FrameHandler& handler) {
  const std::uint64_t id = client->id();
  const records::Value null_id;
  FrameReader frames(*reader);
  std::string frame, error;
  for (;;) {
    const auto outcome = frames.next(frame, error);
    if (outcome == FrameReader::Outcome::Failed) {
      LOG_DEBUG(log_target, "ipc read ended", {{"client", id}, {"error", error}});
      break;
    }
    if (outcome == FrameReader::Outcome::End) break;
    // Reading cannot go on after this: the next frame would start in the middle of the long line.
    if (FrameReader::over_cap(frame)) {
      LOG_WARN(log_target, "ipc frame exceeded the size cap; closing the channel",
               {{"client", id}, {"cap", frame_cap}});
      (void)client->send(over_cap_reply());
      break;
    }
    if (!records::valid_utf8(frame)) {
      LOG_DEBUG(log_target, "ipc frame was not utf-8", {{"client", id}, {"error", "invalid utf-8 sequence"}});
      // Bad UTF-8 spoils only its own frame, since the newline still marks where the next one
      // starts.
      if (!client->send(invalid_request_reply_with_id(null_id, codes::parse_error, "invalid utf-8"))) break;
      continue;
    }
    if (records::trim_white_space(frame).empty()) continue;
    auto reply = handler(client, frame);
    if (!reply) continue;
    if (auto sent = client->send(*reply); !sent) {
      const std::string e = sent.error().message();
      LOG_DEBUG(log_target, "ipc write failed; closing", {{"client", id}, {"error", e}});
      break;
    }
  }
  const std::string& app = client->app();
  LOG_INFO(log_target, "ipc channel closed", {{"client", id}, {"app", app}});
  // The frame reader refers to this source, so it is released only after the last read.
  reader.reset();
  sessions.remove(id);
}

}  // namespace orvane_ipc::session
