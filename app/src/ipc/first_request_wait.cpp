#include "ipc/first_request_wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include "logging/logging.hpp"
#include "orvane-ipc/session/frames.hpp"
#include "records/utf8.hpp"

namespace orvane::ipc {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view log_target = "orvane_launcher::ipc::tcp";
constexpr std::size_t read_chunk = 8192;
// Without a wake pipe (no descriptor was free) the thread looks for its stop
// this often, so the destructor's join never waits for a peer.
constexpr int unwoken_poll_ms = 200;
// A connection whose request is there but whose slot is not looks again
// this often (a stalled frame may have passed its grace since).
constexpr int slot_retry_ms = 20;

// The frame cap's answer, then the close: what is left unread is drained
// first, so the peer gets the answer and its end of the stream, not a reset.
void answer_over_cap(int connection) {
  std::string frame = orvane_ipc::session::over_cap_reply();
  frame.push_back('\n');
  (void)::send(connection, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)::shutdown(connection, SHUT_WR);
  char drain[read_chunk];
  for (std::size_t left = orvane_ipc::session::frame_cap; left > 0;) {
    const ssize_t n = ::recv(connection, drain, std::min(left, sizeof drain), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

FirstRequestWait::Outcome FirstRequestWait::first_line(std::string& read) {
  std::size_t start = 0;
  for (std::size_t lf = read.find('\n'); lf != std::string::npos; lf = read.find('\n', start)) {
    const std::string_view line = std::string_view(read).substr(start, lf + 1 - start);
    if (records::trim_white_space(line).empty()) {
      start = lf + 1;
      continue;
    }
    read.erase(0, start);
    const std::string_view first = std::string_view(read).substr(0, lf + 1 - start);
    const bool request =
        std::holds_alternative<orvane_ipc::session::Request>(orvane_ipc::session::parse_incoming(first));
    return request ? Outcome::Request : Outcome::NotARequest;
  }
  read.erase(0, start);
  return read.size() >= orvane_ipc::session::frame_cap ? Outcome::OverCap : Outcome::More;
}

FirstRequestWait::Outcome FirstRequestWait::read_more(int connection, std::string& read) {
  for (;;) {
    const std::size_t room = orvane_ipc::session::frame_cap - std::min(read.size(), orvane_ipc::session::frame_cap);
    if (room == 0) return first_line(read);
    const std::size_t had = read.size();
    read.resize(had + std::min(room, read_chunk));
    const ssize_t n = ::recv(connection, read.data() + had, read.size() - had, MSG_DONTWAIT);
    read.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::More;
    if (n <= 0) return Outcome::Gone;
    if (const Outcome o = first_line(read); o != Outcome::More) return o;
  }
}

FirstRequestWait::FirstRequestWait(Ready ready, Rank rank, Refuse refuse, std::size_t max_waiting,
                                   std::chrono::milliseconds deadline)
    : ready_(std::move(ready)),
      rank_(std::move(rank)),
      refuse_(std::move(refuse)),
      max_waiting_(max_waiting),
      deadline_(deadline) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = platform::UniqueFd(wake[0]);
    wake_write_ = platform::UniqueFd(wake[1]);
  }
  worker_ = std::thread([this] { work(); });
  (void)::pthread_setname_np(worker_.native_handle(), "orvane-ipc-hello");
}

FirstRequestWait::~FirstRequestWait() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  (void)!::write(wake_write_.get(), "s", 1);
  worker_.join();
}

void FirstRequestWait::add(platform::UniqueFd connection, Peer peer) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    added_.push_back({std::move(connection), std::move(peer), {}, Clock::now() + deadline_, 0, 0});
  }
  (void)!::write(wake_write_.get(), "a", 1);
}

// Ends a connection whose first line decided against it.
void FirstRequestWait::settle(Waiting& w, Outcome outcome) {
  if (outcome == Outcome::NotARequest) refuse_(w.connection, w.peer, not_a_request);
  if (outcome == Outcome::OverCap) {
    LOG_WARN(log_target, "ipc frame exceeded the size cap; closing the channel",
             {{"pid", w.peer->pid}, {"cap", orvane_ipc::session::frame_cap}});
    answer_over_cap(w.connection.get());
  }
  // Closed now, not when the round ends after the next wake: a refused
  // peer hears the close right after why.
  w.connection.reset();
}

// A connection whose request is there waits for its slot among the others
// that have one; any other decision ends it.
void FirstRequestWait::decided(Waiting& w, Outcome outcome) {
  if (outcome != Outcome::Request) {
    settle(w, outcome);
    return;
  }
  // On this thread, as every attachment is: from here on it waits for a slot.
  LOG_DEBUG(log_target, "a peer's first request arrived", {{"pid", w.peer->pid}});
  with_request_.push_back(std::move(w));
}

bool FirstRequestWait::take_added() {
  std::vector<Waiting> fresh;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    fresh.swap(added_);
  }
  for (auto& w : fresh) {
    w.arrival = arrivals_++;
    // A newcomer whose request is already there goes on at once, before
    // a crowd behind it can push it out.
    if (const Outcome outcome = read_more(w.connection.get(), w.read); outcome != Outcome::More) {
      decided(w, outcome);
      continue;
    }
    if (waiting_.size() >= max_waiting_) {
      refuse_(waiting_.front().connection, waiting_.front().peer, crowded);
      waiting_.erase(waiting_.begin());
    }
    waiting_.push_back(std::move(w));
  }
  return true;
}

// The connections whose request is there, best placed first, each asked for
// a slot; one still without a slot at its deadline is asked for the last time.
void FirstRequestWait::serve_with_request(std::chrono::steady_clock::time_point now) {
  for (auto& w : with_request_) w.rank = rank_(w.peer);
  std::stable_sort(with_request_.begin(), with_request_.end(), [](const Waiting& a, const Waiting& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.arrival < b.arrival;
  });
  // Once one waits on, those placed after it are not asked (bar their
  // last chance): a slot that frees in the meantime is the first one's.
  bool one_waits = false;
  std::erase_if(with_request_, [&](Waiting& w) {
    const bool last_chance = w.deadline <= now;
    if (one_waits && !last_chance) return false;
    if (!ready_(w.connection, w.read, w.peer, last_chance)) {
      one_waits = true;
      return false;
    }
    w.connection.reset();
    return true;
  });
  if (with_request_.size() > max_waiting_) {
    // The crowd that has spoken is bounded too: the last placed go.
    for (std::size_t i = max_waiting_; i < with_request_.size(); ++i)
      refuse_(with_request_[i].connection, with_request_[i].peer, crowded);
    with_request_.resize(max_waiting_);
  }
}

bool FirstRequestWait::poll_waiting() {
  const auto now = Clock::now();
  int timeout_ms = wake_read_ ? -1 : unwoken_poll_ms;
  if (!with_request_.empty()) timeout_ms = timeout_ms < 0 ? slot_retry_ms : std::min(timeout_ms, slot_retry_ms);
  fds_.assign(1, pollfd{wake_read_.get(), POLLIN, 0});
  for (const auto& w : waiting_) {
    fds_.push_back({w.connection.get(), POLLIN, 0});
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(w.deadline - now).count();
    const int wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
    timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
  }
  if (::poll(fds_.data(), fds_.size(), timeout_ms) < 0 && errno != EINTR) return false;
  if (fds_[0].revents != 0) {
    char drain[64];
    while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
    }
  }
  return true;
}

// After a poll: each waiting connection that has more is read, and one that
// is still undecided at its deadline is refused.
void FirstRequestWait::read_waiting() {
  const auto now = Clock::now();
  std::vector<Waiting> still;
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    Waiting& w = waiting_[i];
    const Outcome outcome = fds_[i + 1].revents != 0 ? read_more(w.connection.get(), w.read) : Outcome::More;
    if (outcome != Outcome::More)
      decided(w, outcome);
    else if (w.deadline <= now)
      refuse_(w.connection, w.peer, too_late);
    else
      still.push_back(std::move(w));
  }
  waiting_ = std::move(still);
}

void FirstRequestWait::work() {
  for (;;) {
    if (!take_added()) return;
    serve_with_request(Clock::now());
    if (!poll_waiting()) return;
    read_waiting();
  }
}

}  // namespace orvane::ipc
