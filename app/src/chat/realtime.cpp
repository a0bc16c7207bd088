/*
 * Runs chat's live connection as nested loops. run_hub reads the endpoint and token afresh on each
 * pass, calls run_socket for one connection, and turns the SocketEnd it returns into a status plus
 * a delay or a wait for a wake. run_socket connects, starts read_frames, sends the init message,
 * waits in await_ack and then hands the link to Session::run. Frames travel from read_frames
 * through the Inbox to whichever of those two is popping, and Session passes events on to the
 * EventSink. ChatHub is the shared state through which these loops learn of wakes and of changes
 * to the watched conversation.
 */
#include "chat/realtime.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "auth/session.hpp"
#include "boundary/chat_event.hpp"
#include "chat/api_base.hpp"
#include "chat/http_client.hpp"
#include "chat/hub.hpp"
#include "chat/realtime_messages.hpp"
#include "core/event_sink.hpp"
#include "logging/logging.hpp"
#include "net/url.hpp"
#include "net/websocket.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"

namespace orvane::chat::realtime {

namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using Clock = runtime::Clock;
using FrameResult = std::expected<net::ws::Frame, net::Error>;

constexpr auto connect_timeout = 15s;
constexpr auto ack_timeout = 15s;
constexpr auto ping_period = 25s;
// Must stay well above ping_period: on a silent link pings go out at 25 s and 50 s, so two may go
// unanswered before 70 s is reached.
constexpr auto dead_after = 70s;
// A connection that lasted this long resets the back-off when it fails.
constexpr auto stable_after = 60s;

double thread_jitter() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.8, 1.2)(generator);
}

SocketEnd failed(std::string detail, bool stable = false) {
  return SocketEnd{SocketEnd::Kind::failed, std::move(detail), stable};
}
SocketEnd ended(SocketEnd::Kind kind) { return SocketEnd{kind, {}, false}; }

// Close codes that end the link as unauthenticated, so run_hub waits for a wake instead of
// retrying.
bool refuses_session(std::uint16_t close_code) { return close_code == 4401 || close_code == 4403; }

// The server's frames, read by a task of their own so that no wait of the
// link can take one and drop it. Every frame counts as traffic.
class Inbox {
 public:
  // Starting from the connection time gives a link that never delivers a frame the full dead_after
  // period.
  explicit Inbox(Clock::time_point now) : last_frame_(now) {}

  // Queues a frame or the read error that ends the stream. An error does not count as traffic, so
  // last_frame_ keeps the time of the last real frame.
  void push(FrameResult item, Clock::time_point now) {
    {
      std::lock_guard lock(m_);
      if (item) last_frame_ = now;
      items_.push_back(std::move(item));
    }
    // One permit is enough for several items, because the consumers pop until the queue is empty
    // before they wait again.
    if (bell_.available() == 0) bell_.add_permits(1);
  }
  std::optional<FrameResult> pop() {
    std::lock_guard lock(m_);
    if (items_.empty()) return std::nullopt;
    FrameResult item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  Clock::time_point last_frame() const {
    std::lock_guard lock(m_);
    return last_frame_;
  }
  // Completes once something may have arrived.
  boost::asio::awaitable<void> arrival() {
    // The permit is forgotten so that the next wait needs a new push. An item may already have
    // been popped without its permit being taken, so this can complete on an empty queue and
    // callers must loop and pop again.
    auto acquiring = bell_.acquire(1);
    runtime::Permit permit = co_await std::move(acquiring);
    permit.forget();
  }

 private:
  mutable std::mutex m_;
  std::deque<FrameResult> items_;
  Clock::time_point last_frame_;
  runtime::Semaphore bell_{0};
};

// Shared between run_socket and the reader task, so the socket and inbox live until the later of
// the two lets go.
struct Link {
  Link(net::ws::WebSocket s, Clock::time_point now) : ws(std::move(s)), inbox(now) {}
  net::ws::WebSocket ws;
  Inbox inbox;
  runtime::CancelToken stop;
};

// Reads until the link is stopped or a read fails. Cancellation leaves without queuing anything,
// while a failed read is queued as the last item so that the consumer learns why the stream ended.
boost::asio::awaitable<void> read_frames(std::shared_ptr<Link> link, Clock& clock) {
  for (;;) {
    std::optional<FrameResult> item;
    try {
      auto read = link->ws.read();
      auto reading = runtime::cancellable(link->stop, std::move(read));
      auto got = co_await std::move(reading);
      item.emplace(std::move(got));
    } catch (const runtime::Cancelled&) {
      co_return;
    }
    // Taken before the push, which moves the item's contents away.
    const bool end = !*item;
    link->inbox.push(std::move(*item), clock.now());
    if (end) co_return;
  }
}

// The next item, or none once `deadline` has passed.
boost::asio::awaitable<std::optional<FrameResult>> next_before(std::shared_ptr<Link> link, Clock& clock,
                                                               Clock::time_point deadline) {
  for (;;) {
    // Popping comes before the deadline test, so a frame already queued is returned even when time
    // has just run out.
    if (auto item = link->inbox.pop()) co_return item;
    if (clock.now() >= deadline) co_return std::nullopt;
    auto arrival = link->inbox.arrival();
    auto timeout = clock.sleep_until(deadline);
    auto race = std::move(arrival) || std::move(timeout);
    co_await std::move(race);
  }
}

std::string close_text(const std::optional<net::ws::CloseInfo>& close) {
  return close ? fmt::format("{} {}", close->code, close->reason) : std::string("None");
}

// Waits for the server to accept the session: none once it has.
boost::asio::awaitable<std::optional<SocketEnd>> await_ack(std::shared_ptr<Link> link, Clock& clock) {
  // Fixed once for the whole wait: pings and skipped frames do not extend it.
  const auto deadline = clock.now() + ack_timeout;
  for (;;) {
    auto waiting = next_before(link, clock, deadline);
    auto item = co_await std::move(waiting);
    if (!item) co_return failed("timed out waiting for the server to accept the session");
    if (!*item) {
      const net::Error& e = item->error();
      if (e.kind() == net::ErrorKind::closed) co_return failed("closed before ack");
      co_return failed("read failed before ack: " + e.message());
    }
    const net::ws::Frame& frame = **item;
    if (frame.kind == net::ws::FrameKind::close) {
      if (frame.close && refuses_session(frame.close->code)) co_return ended(SocketEnd::Kind::unauthenticated);
      co_return failed("closed before ack: " + close_text(frame.close));
    }
    if (frame.kind != net::ws::FrameKind::text) continue;
    const auto in = read_incoming(frame.data);
    // An unreadable text frame gets an empty type, matches neither case below and ends the
    // connection as unexpected.
    const std::string_view type = in ? std::string_view(in->type) : std::string_view();
    if (type == "connection_ack") co_return std::nullopt;
    // The outcome of the pong is ignored; if the link is broken, the wait still ends through a
    // queued read error or the deadline.
    if (type == "ping") {
      auto sending = link->ws.send_text(pong_message(nullptr));
      (void)co_await std::move(sending);
      continue;
    }
    co_return failed("unexpected frame before ack: " + frame.data);
  }
}

std::string compact(const records::Value& v) {
  auto text = records::to_text(v);
  return text ? std::move(*text) : std::string("null");
}

// The link once the session is accepted: subscriptions, then every message
// until the connection ends.
class Session {
 public:
  // Holds references only. run_socket keeps the link's shared_ptr and awaits run() to its end, so
  // they stay valid throughout.
  Session(core::EventSink& events, ChatHub& hub, Clock& clock, Link& link)
      : events_(events), hub_(hub), clock_(clock), link_(link) {}

  boost::asio::awaitable<SocketEnd> run() {
    // Taken before the first send: if the watched conversation changes while the subscriptions go
    // out, its version differs from this snapshot and the loop below catches up.
    seen_ = hub_.watched_now();
    auto own = send(subscribe_message(own_subscription, std::nullopt));
    if (auto sent = co_await std::move(own); !sent) co_return failed("could not subscribe: " + sent.error().message());
    if (seen_.id) {
      const std::string id = next_thread_id();
      auto thread = send(subscribe_message(id, seen_.id));
      if (auto sent = co_await std::move(thread); !sent)
        co_return failed("could not subscribe: " + sent.error().message());
      current_ = id;
    }
    // Reported once the subscriptions are written, without waiting for the server to confirm them.
    // A refusal arrives later as a message and is handled in message().
    hub_.set_status(events_, boundary::ChatConnected{});
    connected_at_ = clock_.now();
    next_tick_ = connected_at_ + ping_period;
    for (;;) {
      // Several may be ready at once: they are taken in this order.
      if (hub_.take_wake()) {
        auto closing = link_.ws.close();
        (void)co_await std::move(closing);
        co_return ended(SocketEnd::Kind::restart);
      }
      // Versions are compared rather than ids, so a new version with the same conversation also
      // renews the subscription.
      if (auto now = hub_.watched_now(); now.version != seen_.version) {
        seen_ = std::move(now);
        auto following = follow_watch();
        if (auto end = co_await std::move(following)) co_return *end;
        continue;
      }
      if (clock_.now() >= next_tick_) {
        // Advances from the planned time, not from now, so lateness does not add up: a ping due at
        // 25 s but sent at 27 s is still followed by one at 50 s.
        next_tick_ += ping_period;
        auto pinging = send(ping_message());
        if (auto sent = co_await std::move(pinging); !sent) co_return fail("ping failed: " + sent.error().message());
        continue;
      }
      // One item per pass, so a wake, a changed watch or a due ping is looked at again between
      // frames and a busy stream cannot hold them up.
      if (auto item = link_.inbox.pop()) {
        auto taking = take(std::move(*item));
        if (auto end = co_await std::move(taking)) co_return *end;
        continue;
      }
      // Reached only with the inbox found empty. With the last frame at 100 s, the link counts as
      // dead from 170 s on.
      const auto dead_at = link_.inbox.last_frame() + dead_after;
      if (clock_.now() >= dead_at) co_return fail("no traffic; the connection is dead");
      auto woken = hub_.attention();
      auto arrival = link_.inbox.arrival();
      // Sleeps to the nearer of the two times. Whichever branch of the race finishes, the loop
      // starts over and tests all conditions itself.
      auto timer = clock_.sleep_until(std::min(next_tick_, dead_at));
      auto race = std::move(woken) || std::move(arrival) || std::move(timer);
      co_await std::move(race);
    }
  }

 private:
  // Takes the text by value because the coroutine starts only when awaited; a reference to the
  // caller's temporary would dangle by then.
  boost::asio::awaitable<std::expected<void, net::Error>> send(std::string text) {
    auto sending = link_.ws.send_text(std::move(text));
    co_return co_await std::move(sending);
  }

  // A fresh id per subscription ("thread-1", then "thread-2") lets message() tell late events of a
  // replaced watch from those of the current one.
  std::string next_thread_id() { return fmt::format("thread-{}", ++thread_counter_); }

  // For failures after connected_at_ is set; earlier ones use failed() and are never stable.
  // Connected at 10 s and failing at 70 s gives exactly 60 s, which counts as stable.
  SocketEnd fail(std::string detail) const {
    return failed(std::move(detail), clock_.now() - connected_at_ >= stable_after);
  }

  // Moves the thread subscription to the conversation in seen_, completing the old one first.
  // Returns an end only when the new subscribe cannot be sent.
  boost::asio::awaitable<std::optional<SocketEnd>> follow_watch() {
    if (current_) {
      // The result can be ignored: once current_ is reset, message() drops whatever still arrives
      // under the old id.
      auto completing = send(complete_message(*current_));
      (void)co_await std::move(completing);
      current_.reset();
    }
    if (!seen_.id) co_return std::nullopt;
    const std::string id = next_thread_id();
    auto subscribing = send(subscribe_message(id, seen_.id));
    if (auto sent = co_await std::move(subscribing); !sent)
      co_return fail("could not watch the thread: " + sent.error().message());
    current_ = id;
    co_return std::nullopt;
  }

  boost::asio::awaitable<std::optional<SocketEnd>> take(FrameResult item) {
    if (!item) {
      if (item.error().kind() == net::ErrorKind::closed) co_return fail("closed");
      co_return fail("read failed: " + item.error().message());
    }
    net::ws::Frame& frame = *item;
    if (frame.kind == net::ws::FrameKind::close) {
      if (!frame.close) co_return fail("closed");
      if (refuses_session(frame.close->code)) co_return ended(SocketEnd::Kind::unauthenticated);
      co_return fail(fmt::format("closed: {} {}", frame.close->code, frame.close->reason));
    }
    // Other frame kinds and unreadable text are skipped here, unlike text before the ack. They
    // have already counted as traffic in push().
    if (frame.kind != net::ws::FrameKind::text) co_return std::nullopt;
    auto in = read_incoming(frame.data);
    if (!in) co_return std::nullopt;
    auto handling = message(std::move(*in));
    co_return co_await std::move(handling);
  }

  boost::asio::awaitable<std::optional<SocketEnd>> message(Incoming in) {
    const bool own = in.id == own_subscription;
    // The test of current_ itself is needed: two empty optionals compare equal, so without it a
    // message that has no id would pass as the current watch when nothing is watched.
    const bool current = current_ && in.id == current_;
    // Static, so the payload reference below stays valid when the message carries none.
    static const records::Value none;
    const records::Value& payload = in.payload ? *in.payload : none;
    const std::string id = in.id.value_or("");
    if (in.type == "ping") {
      auto ponging = send(pong_message(in.payload ? &*in.payload : nullptr));
      if (auto sent = co_await std::move(ponging); !sent) co_return fail("pong failed: " + sent.error().message());
    } else if (in.type == "next") {
      const records::Value* errors = payload.find("errors");
      if (errors && errors->is_array() && !errors->as_array().empty()) {
        // A refused session ends the link whichever subscription reports it, but a missing invite
        // does so only for the user's own stream. Other errors are logged, and events in the same
        // message are still passed on.
        if (any_error_with(*errors, "code", "UNAUTHENTICATED")) co_return ended(SocketEnd::Kind::unauthenticated);
        if (own && any_error_with(*errors, "reason", "INVITE_REQUIRED")) co_return ended(SocketEnd::Kind::no_access);
        LOG_WARN(log_target, "chat stream reported errors", {{"id", id}, {"errors", compact(*errors)}});
      }
      const records::Value* data = payload.find("data");
      const records::Value* events = data ? data->find("events") : nullptr;
      if ((own || current) && events && events->is_object())
        (void)events_.emit(boundary::chat_event_event, boundary::ChatEvent{*events});
    } else if (in.type == "error") {
      if (any_error_with(payload, "code", "UNAUTHENTICATED")) co_return ended(SocketEnd::Kind::unauthenticated);
      if (own) {
        if (any_error_with(payload, "reason", "INVITE_REQUIRED")) co_return ended(SocketEnd::Kind::no_access);
        co_return fail("the event stream was refused: " + compact(payload));
      }
      // A refused watch costs only that watch: the connection and the own stream go on, and no new
      // attempt is made until the watched version changes or the link is reopened.
      LOG_INFO(log_target, "chat thread watch refused", {{"id", id}, {"errors", compact(payload)}});
      if (current) current_.reset();
    } else if (in.type == "complete") {
      // The own stream is meant to last as long as the link, so its completion counts as a failure
      // and leads to a reconnect.
      if (own) co_return fail("the event stream ended");
      if (current) current_.reset();
    }
    co_return std::nullopt;
  }

  core::EventSink& events_;
  ChatHub& hub_;
  Clock& clock_;
  Link& link_;
  ChatHub::Watched seen_;
  std::uint64_t thread_counter_ = 0;
  // Id of the running thread subscription. It can be empty while seen_.id is set, namely after the
  // server refused or completed the watch.
  std::optional<std::string> current_;
  Clock::time_point connected_at_{};
  Clock::time_point next_tick_{};
};

boost::asio::awaitable<void> wait_for_wake(ChatHub& hub) {
  // The flag is tested before waiting, so a wake raised earlier is not missed, and again
  // afterwards, since attention() may complete for something other than a wake.
  while (!hub.take_wake()) {
    auto waiting = hub.attention();
    co_await std::move(waiting);
  }
}

// True when a wake came before the deadline.
boost::asio::awaitable<bool> wait_for_wake_until(ChatHub& hub, Clock& clock, Clock::time_point deadline) {
  for (;;) {
    // Comes before the deadline test, so a wake that coincides with the timer still counts and
    // resets the back-off in run_hub.
    if (hub.take_wake()) co_return true;
    if (clock.now() >= deadline) co_return false;
    auto woken = hub.attention();
    auto timer = clock.sleep_until(deadline);
    auto race = std::move(woken) || std::move(timer);
    co_await std::move(race);
  }
}

}  // namespace

std::optional<std::string> socket_url(std::string_view chat_api_base) {
  auto url = net::url::parse(chat_api_base);
  if (!url) return std::nullopt;
  std::string scheme;
  if (url->scheme == "http")
    scheme = "ws";
  else if (url->scheme == "https")
    scheme = "wss";
  else
    return std::nullopt;
  // The base's own path is dropped: one ending in "/v1?a=1" yields "/graphql?a=1".
  std::string out = scheme + "://" + url->host_and_port() + "/graphql";
  if (url->query) out += "?" + *url->query;
  return out;
}

runtime::Clock::duration reconnect_delay(std::uint32_t& attempt, const Jitter& jitter) {
  const std::uint32_t n = attempt;
  if (attempt != std::numeric_limits<std::uint32_t>::max()) ++attempt;
  // Attempts 0, 1 and 2 give 1, 2 and 4 s; from 6 on, 64 s is cut to 60 s. The jitter comes after
  // the cap, so the longest default wait is just under 72 s. Limiting n to 6 also keeps the cast
  // to int in range.
  const double base = std::min(std::ldexp(1.0, static_cast<int>(std::min<std::uint32_t>(n, 6))), 60.0);
  const double factor = jitter ? jitter() : thread_jitter();
  const std::chrono::duration<double> seconds(base * factor);
  return std::chrono::duration_cast<runtime::Clock::duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(seconds));
}

boost::asio::awaitable<SocketEnd> run_socket(core::EventSink& events, ChatHub& hub, runtime::Clock& clock,
                                             std::string chat_api_base, std::string token) {
  const auto url = socket_url(chat_api_base);
  if (!url) co_return failed("no socket url for " + chat_api_base);
  net::ws::ConnectOptions options;
  options.subprotocols = {std::string(subprotocol)};
  options.headers = {{"User-Agent", std::string(user_agent)}};
  options.connect_timeout = connect_timeout;
  auto executor = co_await boost::asio::this_coro::executor;
  auto connecting = net::ws::WebSocket::connect(executor, *url, std::move(options));
  auto connected = co_await std::move(connecting);
  if (!connected) {
    const net::Error& e = connected.error();
    // A refusal during the HTTP upgrade is treated like close codes 4401 and 4403: no retry until
    // a wake.
    if (e.kind() == net::ErrorKind::handshake_refused && (e.status() == 401 || e.status() == 403))
      co_return ended(SocketEnd::Kind::unauthenticated);
    if (e.kind() == net::ErrorKind::connect_timeout) co_return failed("timed out connecting");
    if (e.kind() == net::ErrorKind::invalid_url || e.kind() == net::ErrorKind::invalid_request)
      co_return failed("bad socket request: " + e.message());
    co_return failed("could not connect: " + e.message());
  }
  auto link = std::make_shared<Link>(std::move(*connected), clock.now());
  // Started before the init message goes out, so the server's answer is queued however early it
  // comes.
  runtime::spawn_on(executor, read_frames(link, clock));
  // However the connection ends, its reader ends with it.
  struct StopReader {
    Link& link;
    // Runs on each return path below. The reader holds its own shared_ptr, so the link outlives
    // this function until the reader has seen the cancellation.
    ~StopReader() { link.stop.cancel(); }
  } stop_reader{*link};

  auto signing_in = link->ws.send_text(init_message(token));
  if (auto sent = co_await std::move(signing_in); !sent)
    co_return failed("could not sign in: " + sent.error().message());
  auto acknowledging = await_ack(link, clock);
  if (auto end = co_await std::move(acknowledging)) co_return *end;
  Session session(events, hub, clock, *link);
  auto running = session.run();
  co_return co_await std::move(running);
}

boost::asio::awaitable<void> run_hub(core::EventSink& events, std::shared_ptr<ChatHub> hub,
                                     core::ApiEndpoints endpoints, core::SessionStore session_store,
                                     runtime::Clock& clock, Jitter jitter) {
  std::uint32_t attempt = 0;
  for (;;) {
    const std::string launcher_base = endpoints.base_url();
    const auto base = chat_api_base(launcher_base, hub->refused_override());
    std::optional<std::string> token;
    {
      // The session lock is held only for this block; keeping it through run_socket would block
      // other users of the session for as long as the connection lasts.
      auto locking = session_store.lock();
      auto session = co_await std::move(locking);
      token = auth::signed_in_token(*session);
    }
    if (!base || !token) {
      // Without a base or a token there is nothing to retry, so the loop sleeps until a wake and
      // then reads both again.
      hub->set_status(events, boundary::ChatDisabled{});
      auto waiting = wait_for_wake(*hub);
      co_await std::move(waiting);
      attempt = 0;
      continue;
    }
    hub->set_status(events, boundary::ChatConnecting{});
    auto connecting = run_socket(events, *hub, clock, *base, std::move(*token));
    const SocketEnd end = co_await std::move(connecting);
    if (end.kind == SocketEnd::Kind::restart) {
      attempt = 0;
      continue;
    }
    if (end.kind == SocketEnd::Kind::failed) {
      // Must precede reconnect_delay, which reads the counter: after a stable connection the wait
      // is about 1 s again, while a link that keeps failing early waits about 1, 2, then 4 s.
      if (end.stable) attempt = 0;
      hub->set_status(events, boundary::ChatDisconnected{end.detail});
      const auto delay = reconnect_delay(attempt, jitter);
      auto waiting = wait_for_wake_until(*hub, clock, clock.now() + delay);
      if (co_await std::move(waiting)) attempt = 0;
      continue;
    }
    // Refusals that retrying cannot fix.
    if (end.kind == SocketEnd::Kind::unauthenticated)
      hub->set_status(events, boundary::ChatUnauthenticated{});
    else
      hub->set_status(events, boundary::ChatNoAccess{});
    auto waiting = wait_for_wake(*hub);
    co_await std::move(waiting);
    attempt = 0;
  }
}

}  // namespace orvane::chat::realtime
