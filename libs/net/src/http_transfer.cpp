// One transfer on the pool: its start, how it ends, and its body handed to
// the reader as curl delivers it, paused while the reader is behind.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/x509_vfy.h>

#include "http_engine.hpp"
#include "net/request_observer.hpp"
#include "net/status.hpp"
#include <logging/logging.hpp>

namespace net::http::detail {

namespace {

constexpr std::size_t high_water = 1 << 20;  // pause the transfer when this much is unread

}  // namespace

void Transfer::start() {
  if (started) return;
  started = true;
  if (finished) return;  // failed before it started (cancelled)
  activity();
  pool->active[easy] = shared_from_this();
  CURLMcode rc = curl_multi_add_handle(pool->multi, easy);
  if (rc != CURLM_OK) {
    pool->active.erase(easy);
    fail(Error(ErrorKind::io, curl_multi_strerror(rc)));
    return;
  }
  arm_watch();
  arm_deadline();
}

void Transfer::detach() {
  watch_timer.cancel();
  deadline_timer.cancel();
  if (started && easy) {
    auto keep = shared_from_this();
    leave_multi();
    pool->active.erase(easy);
  }
}

// What curl holds back for a paused transfer (the data it read past the pause)
// this libcurl frees only when the transfer leaves a connection no other
// transfer is on: over HTTP/2 a paused stream dropped beside others would leak
// it. So a transfer we drop while paused is resumed first, and the callbacks
// throw that data away (it is finished by now).
void Transfer::leave_multi() {
  if (paused) {
    paused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT);
  }
  curl_multi_remove_handle(pool->multi, easy);
}

void Transfer::fail(Error e) {
  if (finished) return;
  finished = true;
  error = std::move(e);
  if (error->kind() != ErrorKind::cancelled) tell_request_end({pool->opts.server_noun, &*error});
  detach();
  poke();
}

void Transfer::complete(CURLcode code) {
  if (finished) return;
  finished = true;
  paused = false;  // ended by curl, it has nothing to resume
  if (code != CURLE_OK) {
    curl_off_t connect_time = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
    error = callback_error ? *callback_error : map_curl_error(code, errbuf, connect_time > 0);
    if (!callback_error && !head_done) {
      long os_errno = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
      if (const Reach reach = reach_of(code, errbuf, os_errno, connect_time > 0); reach != Reach::reached)
        error = unreached_error(error->kind(), reach, pool->opts.server_noun, error->message());
    }
    if (!callback_error && error->kind() == ErrorKind::tls) {
      long verified = X509_V_OK;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verified);
      if (auto advice = tls_advice(code, verified, errbuf, pool->opts.server_noun))
        error = Error(ErrorKind::tls, fmt::format("{} ({})", *advice, error->message()));
    }
    // What our own callbacks refused says nothing of the server.
    if (!callback_error && error->kind() != ErrorKind::cancelled) tell_request_end({pool->opts.server_noun, &*error});
  } else if (!head_done) {
    head_done = true;
    tell_request_end({pool->opts.server_noun, nullptr});
  }
  detach();
  poke();
}

void Transfer::poke() {
  auto self = shared_from_this();
  if (head_waiter && (head_done || error)) {
    auto w = std::move(*head_waiter);
    head_waiter.reset();
    finish(std::move(w), error ? HeadResult(std::unexpected(*error)) : HeadResult(head));
  }
  if (body_waiter && (error || finished || !buffer.empty())) {
    auto w = std::move(*body_waiter);
    body_waiter.reset();
    // Data that arrived before a failure is handed out first; the failure
    // comes with the next read. A cancellation ends reading at once.
    if (error && (buffer.empty() || error->kind() == ErrorKind::cancelled)) {
      finish(std::move(w), BodyResult(std::unexpected(*error)));
    } else if (!buffer.empty()) {
      std::string data;
      data.swap(buffer);
      finish(std::move(w), BodyResult(std::move(data)));
      take_for_reader();
    } else {
      finish(std::move(w), BodyResult(std::nullopt));
    }
  }
}

// The reader took the buffer: a transfer paused for lack of room may go on.
void Transfer::take_for_reader() {
  if (!paused || finished) return;
  paused = false;
  activity();
  restart_floor();                        // the time held back was the reader's
  curl_easy_pause(easy, CURLPAUSE_CONT);  // may deliver data at once
  arm_watch();
}

size_t Transfer::header_cb(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  std::string_view line(p, size * n);
  if (t->finished) return line.size();  // a dropped transfer's held-back data
  t->activity();
  t->pool->progress += line.size();
  if (t->head_done) return line.size();  // trailers
  if (t->head_lines.take(t->head, line)) {
    if (auto refused = t->expects_body ? undecodable_coding(t->head) : std::nullopt) {
      t->callback_error =
          Error(ErrorKind::http_protocol,
                fmt::format("the response is in the content coding {:?}, which this client cannot decode", *refused));
      return 0;  // ends the transfer with that error
    }
    long version = 0;
    curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
    t->head.http_version = version == CURL_HTTP_VERSION_2_0   ? 20
                           : version == CURL_HTTP_VERSION_1_0 ? 10
                           : version == CURL_HTTP_VERSION_3   ? 30
                                                              : 11;
    t->body_begins();
    t->poke();
  }
  return line.size();
}

size_t Transfer::write_cb(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t len = size * n;
  if (t->finished) return len;  // a dropped transfer's held-back data
  t->note_resumed();
  t->activity();
  if (!t->head_done) {
    t->body_begins();
    t->poke();
  }
  if (t->buffer.size() >= high_water) {
    t->paused = true;
    t->watch_timer.cancel();
    LOG_TRACE("net::http", "the reader is behind: the transfer waits for it",
              {{"url", std::string_view(t->head.url).substr(0, t->head.url.find('?'))}});
    return CURL_WRITEFUNC_PAUSE;
  }
  t->pool->progress += len;
  t->floor_bytes += len;
  t->buffer.append(p, len);
  t->poke();
  return len;
}

size_t Transfer::read_cb(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  auto got = t->body_source->read(t->body_offset, p, size * n);
  if (!got) {
    t->callback_error = std::move(got.error());
    return CURL_READFUNC_ABORT;
  }
  t->body_offset += *got;
  t->activity();
  return *got;
}

int Transfer::xfer_cb(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(ud);
  if (ulnow != t->last_ul) {
    t->last_ul = ulnow;
    t->activity();
  }
  return 0;
}

}  // namespace net::http::detail
