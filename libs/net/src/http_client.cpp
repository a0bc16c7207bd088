// The client's own operations: a pool made from its options, a request sent
// (one hop at a time, redirects followed by the rules of the options), a
// response read whole.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "http_engine.hpp"
#include "net/debug.hpp"
#include "net/loopback_guard.hpp"
#include "net/name_lookup.hpp"
#include "net/request_observer.hpp"
#include "net/status.hpp"
#include "net/url.hpp"
#include "shutdown.hpp"

namespace net::http {

namespace {

using detail::curl_global;
using detail::is_credential;
using detail::same_origin;
using detail::Transfer;

// Suspends the caller until the transfer delivers a response head or an error. The handler is
// parked as a waiter first; then the work moves to the pool's strand, where the transfer is
// started.
template <typename Token>
auto async_head(std::shared_ptr<Transfer> t, Token&& token) {
  return asio::async_initiate<Token, void(std::expected<ResponseHead, Error>)>(
      [](auto handler, std::shared_ptr<Transfer> t) {
        // The handler's own executor is tracked as having work, so its event loop does not run dry
        // while curl waits on the network. The strand is used only when the handler has no
        // executor.
        auto w = detail::park<detail::HeadResult>(std::move(handler), t->pool->strand);
        detail::fail_when_cancelled(w, t);
        // Copied out first: the lambda below moves t, and the order in which the call's arguments
        // are evaluated is unspecified.
        auto strand = t->pool->strand;
        asio::dispatch(strand, [t = std::move(t), w = std::move(w)]() mutable {
          // The waiter goes in before start(), so an outcome that start() brings about at once
          // finds someone to complete.
          t->head_waiter.emplace(std::move(w));
          t->start();
          t->poke();
        });
      },
      token, std::move(t));
}

// curl calls this while setting up a TLS connection, after loading its own trust settings, so the
// extra certificates add to the CA file and directory rather than replace them. The store takes
// its own reference to each, and the pool keeps its own.
CURLcode ssl_ctx_cb(CURL*, void* ssl_ctx, void* userp) {
  auto* pool = static_cast<detail::Pool*>(userp);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (X509* c : pool->extra_certs) X509_STORE_add_cert(store, c);  // a duplicate is harmless
  return CURLE_OK;
}

// The handle's options for one request: its URL, our callbacks, the
// protocol and the connection it may use, and the certificates it trusts.
void set_transfer_options(Transfer& t, const std::string& url, std::optional<unsigned> weight, bool fresh) {
  CURL* e = t.easy;
  const auto& o = t.pool->opts;
  // curl copies the URL, so the string need only last for this call. The error buffer and the
  // callback pointers below are kept as raw pointers: the transfer must stay where it is, and its
  // pool alive, as long as the handle.
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Redirects are left to send_impl, which has to choose the headers and check the host anew for
  // each hop.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  // Opening and closing go through the pool so that it knows which sockets are its own;
  // connection_fd and close_idle_connections pass over the others.
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &detail::Pool::open_cb);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.pool.get());
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &detail::Pool::close_cb);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, t.pool.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &detail::Transfer::header_cb);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &detail::Transfer::write_cb);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  // curl calls the progress callback only when this is switched off, despite the name.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &detail::Transfer::xfer_cb);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  // With a cap on streams a connection, a request opens its own connection
  // rather than wait for one still being set up, so they come up in parallel.
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, o.max_streams_per_connection ? 0L : 1L);
  // With http2 set, HTTP/2 is negotiated over TLS only; a plain http URL still uses HTTP/1.1.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   o.http2 ? static_cast<long>(CURL_HTTP_VERSION_2TLS) : static_cast<long>(CURL_HTTP_VERSION_1_1));
  // HTTP/2 weights run from 1 to 256, so 0 is sent as 1 and 1000 as 256.
  if (weight) curl_easy_setopt(e, CURLOPT_STREAM_WEIGHT, static_cast<long>(std::clamp(*weight, 1u, 256u)));
  if (fresh) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  if (o.connect_timeout) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout->count()));
  if (!o.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, o.user_agent.c_str());
  // Every coding this libcurl decodes is offered (unless the options say
  // otherwise, below), and decoded as it arrives.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (!t.pool->ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, t.pool->ca_file.c_str());
  if (!t.pool->ca_dir.empty()) curl_easy_setopt(e, CURLOPT_CAPATH, t.pool->ca_dir.c_str());
  if (!t.pool->extra_certs.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &ssl_ctx_cb);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.pool.get());
  }
  if (::net::detail::debug_enabled()) {
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &detail::Transfer::debug_cb);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  }
}

// The method, and the body it carries: the request's own bytes, or a source
// read on demand.
void set_method(Transfer& t, Method method, std::string body, std::shared_ptr<BodySource> source) {
  CURL* e = t.easy;
  // curl does not copy what CURLOPT_POSTFIELDS points to, so the bytes live in the transfer until
  // it ends.
  t.request_body = std::move(body);
  switch (method) {
    case Method::get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
    case Method::head:
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      t.expects_body = false;
      break;
    default:
      if (source) {
        // Read on demand: curl asks for the next piece as the socket takes it.
        t.body_source = std::move(source);
        // An upload goes out as PUT unless told otherwise, so the method is named below in every
        // case, POST included.
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &detail::Transfer::read_cb);
        curl_easy_setopt(e, CURLOPT_READDATA, &t);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.body_source->size()));
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_name(method)).c_str());
        break;
      }
      // The explicit size lets a body hold zero bytes and makes an empty one a request of length
      // 0. This option also selects POST, so only other methods need naming; curl copies that
      // name, so a temporary string will do.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request_body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request_body.size()));
      if (method != Method::post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_name(method)).c_str());
      break;
  }
}

}  // namespace

std::expected<Client, Error> Client::create(asio::any_io_executor executor, ClientOptions options) {
  curl_global();
  auto pool = std::make_shared<detail::Pool>(std::move(executor), std::move(options));
  if (!pool->init()) return std::unexpected(Error(ErrorKind::io, "could not create the curl multi handle"));
  ::net::detail::stop_at_shutdown(pool->strand.get_inner_executor(), pool);
  // Both variables are read once, here, so a later change to the environment does not reach an
  // existing client.
  if (const char* file = std::getenv("SSL_CERT_FILE")) pool->ca_file = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR")) pool->ca_dir = dir;
  if (!pool->opts.extra_ca_file.empty()) {
    FILE* f = std::fopen(pool->opts.extra_ca_file.c_str(), "r");
    if (!f)
      return std::unexpected(
          Error(ErrorKind::tls, fmt::format("cannot open the CA file {}", pool->opts.extra_ca_file)));
    while (X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr)) pool->extra_certs.push_back(c);
    std::fclose(f);
    // Reading stops at the end of the file or at the first block that does not parse; it is an
    // error only if nothing was read before that.
    if (pool->extra_certs.empty())
      return std::unexpected(
          Error(ErrorKind::tls, fmt::format("no certificate in the CA file {}", pool->opts.extra_ca_file)));
  }
  return Client(std::move(pool));
}

const ClientOptions& Client::options() const noexcept { return pool_->opts; }

// One hop: returns as soon as the head is in, with the body still to be read through the Response,
// which takes over the transfer. The handle can be set up off the strand because nothing else
// knows of it until async_head starts it. An early return frees it through the transfer's
// destructor.
asio::awaitable<std::expected<Response, Error>> Client::send_once(Method method, std::string url, Headers headers,
                                                                  std::string body, std::shared_ptr<BodySource> source,
                                                                  std::optional<unsigned> weight, bool fresh) {
  auto t = std::make_shared<detail::Transfer>(pool_);
  t->easy = curl_easy_init();
  if (!t->easy) co_return std::unexpected(Error(ErrorKind::io, "could not create a curl handle"));
  t->head.url = url;
  set_transfer_options(*t, url, weight, fresh);
  if (auto refused = detail::set_request_headers(*t, headers, pool_->opts)) co_return std::unexpected(*refused);
  set_method(*t, method, std::move(body), std::move(source));
  auto head = co_await async_head(t, asio::use_awaitable);
  if (!head) co_return std::unexpected(head.error());
  co_return Response(std::move(t), std::move(*head));
}

// The public operations are plain functions that move their arguments into the coroutine:
// g++ 12 mishandles a temporary passed straight to a coroutine's by-value parameter.
asio::awaitable<std::expected<Response, Error>> Client::send(Request request) { return send_impl(std::move(request)); }

asio::awaitable<std::expected<FullResponse, Error>> Client::fetch(Request request, std::size_t limit) {
  return fetch_impl(std::move(request), limit);
}

// Each turn of the loop sends one request and either returns its response or works out the next
// URL, method and body. Method, body and source carry over between hops; the headers are picked
// afresh from the request.
asio::awaitable<std::expected<Response, Error>> Client::send_impl(Request request) {
  const Redirects policy = request.redirects.value_or(pool_->opts.redirects);
  auto start = url::parse(request.url);
  if (!start) co_return std::unexpected(start.error());
  if (start->scheme != "http" && start->scheme != "https")
    co_return std::unexpected(Error(ErrorKind::invalid_url, fmt::format("unsupported scheme {:?}", start->scheme)));
  url::Url current = *start;
  Method method = request.method;
  std::string body = std::move(request.body);
  std::shared_ptr<BodySource> source = std::move(request.body_source);
  for (unsigned hop = 0;; ++hop) {
    // Credentials go to the starting origin only (scheme, host and port), so a hop to
    // another host or from https to http never carries them.
    Headers headers;
    // Compared with the start, not with the previous hop: on a path from A to B and back to A, the
    // credentials are left out at B and sent again at A.
    const bool home = same_origin(current, *start);
    for (const auto& h : request.headers)
      if (home || !is_credential(h)) headers.push_back(h);
    // Asked on every hop, as a redirect may name a host the caller did not.
    if (auto refused = refuse_outside_loopback(current.host)) co_return std::unexpected(std::move(*refused));
    // This ends the request before any transfer exists, so the error is built, and the observer
    // told, right here.
    if (name_lookup_fails(current.host)) {
      const Error unresolved =
          unreached_error(ErrorKind::connect, Reach::name_lookup, pool_->opts.server_noun,
                          fmt::format("Couldn't resolve host name: Could not resolve host: {}", current.host));
      tell_request_end({pool_->opts.server_noun, &unresolved});
      co_return std::unexpected(unresolved);
    }
    // A copy, because a 307 or 308 makes the next hop send the same body again. A source is shared
    // instead, and each hop's new transfer starts with its body_offset at 0.
    std::string hop_body = body;
    auto r = co_await send_once(method, current.text, headers, std::move(hop_body), source, request.weight,
                                request.fresh_connection);
    if (!r) co_return std::move(r);
    const int status = r->status();
    const bool followable = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (policy == Redirects::manual || !followable) co_return std::move(r);
    auto location = r->head().header("location");
    if (!location) co_return std::move(r);
    // The limit counts redirects followed, not requests: with 2, hops 0, 1 and 2 are sent, and a
    // redirect from hop 2 is the error. With 0 the first redirect already fails.
    if (hop >= pool_->opts.max_redirects)
      co_return std::unexpected(Error(ErrorKind::too_many_redirects, "too many redirects"));
    // A relative location is resolved against the hop that sent it, not the starting URL.
    auto next = url::resolve(current, *location);
    if (!next) co_return std::unexpected(next.error());
    if (next->scheme != "http" && next->scheme != "https")
      co_return std::unexpected(
          Error(ErrorKind::invalid_url, fmt::format("redirect to unsupported scheme {:?}", next->scheme)));
    next->fragment.reset();
    // A POST answered by 302 goes on as a GET without a body, while a PUT answered by 302 stays a
    // PUT and keeps it. A 303 turns every method but HEAD into GET; 307 and 308 change nothing.
    if (status == 303 || ((status == 301 || status == 302) && method == Method::post)) {
      if (method != Method::head) method = Method::get;
      body.clear();
      source.reset();
    }
    // The redirect's own body is not wanted, so its transfer is given up before the next hop
    // begins.
    r->cancel();
    // Drop the fragment from the text as well.
    if (auto hash = next->text.find('#'); hash != std::string::npos) next->text.resize(hash);
    current = std::move(*next);
  }
}

// The limit applies to the body alone. If reading it fails, the caller gets just the error, even
// though a status and headers had arrived.
asio::awaitable<std::expected<FullResponse, Error>> Client::fetch_impl(Request request, std::size_t limit) {
  auto r = co_await send_impl(std::move(request));
  if (!r) co_return std::unexpected(r.error());
  auto body = co_await r->text(limit);
  if (!body) co_return std::unexpected(body.error());
  co_return FullResponse{r->head(), std::move(*body)};
}

}  // namespace net::http
