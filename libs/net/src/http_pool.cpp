// The pool's driver: the multi handle's sockets and timer, waited on through
// Asio on the pool's strand, and the sockets curl opens and closes.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <boost/asio/post.hpp>

#include "http_engine.hpp"

namespace net::http::detail {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

void curl_global() { static CurlGlobal g; }

bool Pool::init() {
  multi = curl_multi_init();
  if (!multi) return false;
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Pool::socket_cb);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Pool::timer_cb);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(opts.max_idle_connections));
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  if (opts.max_streams_per_connection) {
    curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS,
                      static_cast<long>(std::max(1u, *opts.max_streams_per_connection)));
  }
  return true;
}

Pool::~Pool() {
  for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
  active.clear();
  if (multi) curl_multi_cleanup(multi);  // closes pooled connections through close_cb
  // What is left are numbers curl closed without the callback: the system
  // may have given them to another pool's sockets since, so they are only
  // forgotten here, never closed.
  for (auto& [fd, s] : sockets) {
    s->closed = true;
    s->desc.release();
  }
  for (X509* c : extra_certs) X509_free(c);
}

// No thread runs the context any more, so curl is called here directly. A transfer in flight
// and the handler awaiting it own each other through the pool.
void Pool::stop() {
  std::vector<std::shared_ptr<Transfer>> dropped;
  dropped.reserve(active.size());
  for (auto& [easy, t] : active) dropped.push_back(t);
  active.clear();
  std::vector<Waiter<HeadResult>> heads;
  std::vector<Waiter<BodyResult>> bodies;
  for (auto& t : dropped) {
    t->finished = true;
    t->leave_multi();
    if (t->head_waiter) heads.push_back(std::move(*t->head_waiter));
    if (t->body_waiter) bodies.push_back(std::move(*t->body_waiter));
    t->head_waiter.reset();
    t->body_waiter.reset();
  }
  // Destroying a task may drop responses and clients of this pool: it is consistent by now.
  heads.clear();
  bodies.clear();
}

curl_socket_t Pool::open_cb(void* clientp, curlsocktype, curl_sockaddr* addr) {
  auto* pool = static_cast<Pool*>(clientp);
  int fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (addr->socktype == SOCK_STREAM && pool->opts.probe_after)
    find_dead_peers(fd, *pool->opts.probe_after, pool->opts.stall_timeout.value_or(std::chrono::seconds(30)));
  if (auto it = pool->sockets.find(fd); it != pool->sockets.end()) {
    // A stale entry for a number the system gave out again: forget it without closing.
    it->second->closed = true;
    it->second->desc.release();
    pool->sockets.erase(it);
  }
  try {
    pool->sockets[fd] = std::make_shared<Socket>(pool->strand, fd, true);
  } catch (...) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int Pool::close_cb(void* clientp, curl_socket_t fd) {
  auto* pool = static_cast<Pool*>(clientp);
  auto it = pool->sockets.find(fd);
  if (it == pool->sockets.end()) return ::close(fd);
  auto s = it->second;
  pool->sockets.erase(it);
  s->closed = true;
  boost::system::error_code ec;
  (void)s->desc.close(ec);
  return 0;
}

int Pool::socket_cb(CURL*, curl_socket_t fd, int what, void* userp, void*) {
  auto* pool = static_cast<Pool*>(userp);
  auto it = pool->sockets.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it == pool->sockets.end()) return 0;
    auto s = it->second;
    s->want = 0;
    if (!s->owned) {
      // Not ours (a resolver's socket): forget it without closing it.
      pool->sockets.erase(it);
      s->closed = true;
      s->desc.release();
    } else {
      boost::system::error_code ec;
      (void)s->desc.cancel(ec);
    }
    return 0;
  }
  std::shared_ptr<Socket> s;
  if (it == pool->sockets.end()) {
    try {
      s = std::make_shared<Socket>(pool->strand, fd, false);
    } catch (...) {
      return -1;
    }
    pool->sockets[fd] = s;
  } else {
    s = it->second;
  }
  s->want = what;
  if (what & CURL_POLL_IN) pool->arm(s, 0);
  if (what & CURL_POLL_OUT) pool->arm(s, 1);
  return 0;
}

// Asio's reactor is edge-triggered: a socket that still holds data when curl returns raises
// no new event. So after a wait is queued the socket's state is checked directly, and curl
// runs again at once when it is ready.
void Pool::queue_wait(const std::shared_ptr<Socket>& s, int dir) {
  if (s->closed || s->waiting[dir]) return;
  s->waiting[dir] = true;
  std::weak_ptr<Pool> weak = weak_from_this();
  s->desc.async_wait(dir == 0 ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write,
                     [weak, s, dir](boost::system::error_code ec) {
                       s->waiting[dir] = false;
                       auto pool = weak.lock();
                       if (!pool || s->closed) return;
                       int flag = dir == 0 ? CURL_POLL_IN : CURL_POLL_OUT;
                       if (!(s->want & flag)) return;
                       if (ec == asio::error::operation_aborted) {
                         // Cancelled by a POLL_REMOVE, but curl wants the socket again already.
                         pool->arm(s, dir);
                         return;
                       }
                       pool->action(s->fd, dir == 0 ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                     });
}

void Pool::post_action(const std::shared_ptr<Socket>& s, int dir) {
  if (s->closed || s->posted[dir]) return;
  s->posted[dir] = true;
  std::weak_ptr<Pool> weak = weak_from_this();
  asio::post(strand, [weak, s, dir] {
    s->posted[dir] = false;
    auto pool = weak.lock();
    if (!pool || s->closed) return;
    int flag = dir == 0 ? CURL_POLL_IN : CURL_POLL_OUT;
    if (s->want & flag) pool->action(s->fd, dir == 0 ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
  });
}

void Pool::arm(const std::shared_ptr<Socket>& s, int dir) {
  queue_wait(s, dir);
  if (s->closed || s->posted[dir]) return;
  pollfd p{s->fd, static_cast<short>(dir == 0 ? POLLIN : POLLOUT), 0};
  if (::poll(&p, 1, 0) > 0) post_action(s, dir);
}

void Pool::action(int fd, int mask) {
  auto self = shared_from_this();  // callbacks may drop the last other reference
  int avail_before = 0;
  std::uint64_t progress_before = progress;
  if (mask & CURL_CSELECT_IN) ::ioctl(fd, FIONREAD, &avail_before);
  int running = 0;
  curl_multi_socket_action(multi, fd, mask, &running);
  drain_messages();
  if (fd == CURL_SOCKET_TIMEOUT) return;
  auto it = sockets.find(fd);
  if (it == sockets.end()) return;
  auto s = it->second;
  if ((mask & CURL_CSELECT_IN) && (s->want & CURL_POLL_IN)) {
    queue_wait(s, 0);
    int avail_after = 0;
    ::ioctl(fd, FIONREAD, &avail_after);
    // Data that curl left alone (a paused stream) must not spin us; data it is reading must
    // not be left waiting for an edge that will not come.
    if (avail_after > 0 && (avail_after != avail_before || progress != progress_before)) post_action(s, 0);
  }
  if ((mask & CURL_CSELECT_OUT) && (s->want & CURL_POLL_OUT)) arm(s, 1);
}

int Pool::timer_cb(CURLM*, long timeout_ms, void* userp) {
  auto* pool = static_cast<Pool*>(userp);
  if (timeout_ms < 0) {
    pool->timer.cancel();
    return 0;
  }
  pool->timer.expires_after(std::chrono::milliseconds(timeout_ms));
  std::weak_ptr<Pool> weak = pool->weak_from_this();
  pool->timer.async_wait([weak](boost::system::error_code ec) {
    if (ec) return;
    if (auto p = weak.lock()) p->action(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

void Pool::drain_messages() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    auto it = active.find(m->easy_handle);
    if (it == active.end()) continue;
    auto t = it->second;
    t->complete(m->data.result);
  }
}

}  // namespace net::http::detail
