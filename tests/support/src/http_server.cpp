// g++ 12 reports a false maybe-uninitialized inside <regex> at -O1 with the
// sanitizers; the code is the standard library's, not ours.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "test-support/http_server.hpp"

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <regex>
#include <stdexcept>

#include <httplib.h>

namespace test_support {

std::optional<std::string> HttpRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

struct HttpServer::Route {
  std::string method;
  enum class Kind { exact, prefix, regex } kind;
  std::string path;
  std::regex re;
  HttpHandler handler;

  bool matches(HttpRequest& req) const {
    if (method != "*" && method != req.method) return false;
    switch (kind) {
      case Kind::exact: return req.path == path;
      case Kind::prefix: return req.path.starts_with(path);
      case Kind::regex: {
        std::smatch m;
        if (!std::regex_match(req.path, m, re)) return false;
        req.captures.assign(m.begin(), m.end());
        return true;
      }
    }
    return false;
  }
};

HttpServer::HttpServer() : HttpServer(Options{}) {}

HttpServer::HttpServer(Options options) : server_(std::make_unique<httplib::Server>()), scheme_("http") {
  start(options);
}

HttpServer::HttpServer(std::unique_ptr<httplib::Server> server, std::string scheme, Options options)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
  start(options);
}

void HttpServer::start(Options options) {
  auto threads = std::max<std::size_t>(1, options.threads);
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_keep_alive_timeout(options.keep_alive.count());
  // A client the loaded test machine leaves unread for seconds is still a client.
  server_->set_write_timeout(120);
  // A reply goes out as its header and then its body: without this the body's
  // last segment waits for the client's delayed acknowledgement of the header,
  // about 40 ms on every request of a kept-alive connection.
  server_->set_tcp_nodelay(true);
  auto handle = [this, compress = options.compress](const httplib::Request& in, httplib::Response& out) {
    HttpRequest req;
    req.method = in.method;
    req.target = in.target;
    auto q = in.target.find('?');
    req.path = in.target.substr(0, q);
    if (q != std::string::npos) req.query = in.target.substr(q + 1);
    for (const auto& [k, v] : in.headers) req.headers.emplace_back(k, v);
    req.body = in.body;
    req.remote_port = in.remote_port;
    {
      std::lock_guard lock(m_);
      requests_.push_back(req);
    }
    cv_.notify_all();

    HttpResponse r = dispatch(req);
    if (r.stall.count() > 0 && !pause(r.stall)) {
      out.status = 503;
      return;
    }
    out.status = r.status;
    for (const auto& [k, v] : r.headers) out.set_header(k, v);
    auto body = std::make_shared<std::string>(std::move(r.body));
    if (r.drop_after) {
      auto keep = std::min(*r.drop_after, body->size());
      out.set_content_provider(body->size(), r.content_type,
                               [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < keep) return sink.write(body->data() + offset, keep - offset);
                                 return false;  // cut the connection mid-body
                               });
    } else if (r.trickle_chunk > 0) {
      auto chunk = r.trickle_chunk;
      auto interval = r.trickle_interval;
      auto piece = [this, body, chunk, interval](size_t offset, httplib::DataSink& sink) {
        if (offset > 0 && !pause(interval)) return false;
        auto n = std::min(chunk, body->size() - offset);
        return sink.write(body->data() + offset, n);
      };
      if (r.trickle_chunked) {
        // httplib compresses a chunked body for a client that accepts it, and
        // its compressor holds the pieces back: a trickle goes out as written.
        const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
        out.set_chunked_content_provider(r.content_type, [body, piece](size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return piece(offset, sink);
        });
      } else {
        out.set_content_provider(body->size(), r.content_type, [piece](size_t offset, size_t, httplib::DataSink& sink) {
          return piece(offset, sink);
        });
      }
    } else if (!compress && !body->empty()) {
      // httplib compresses only a body it holds, never one from a provider.
      out.set_content_provider(body->size(), r.content_type,
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                               });
    } else {
      out.set_content(*body, r.content_type);
    }
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Patch(".*", handle);
  server_->Delete(".*", handle);
  server_->Options(".*", handle);

  // httplib listens with a backlog of 5. A client that opens many
  // connections at once overflows it, and every connection the kernel drops
  // there waits a whole second for its SYN to be sent again: the socket
  // listens again with the system's backlog once it is bound.
  auto listening = std::make_shared<socket_t>(-1);
  server_->set_socket_options([listening](socket_t sock) {
    httplib::default_socket_options(sock);
    if (*listening < 0) *listening = sock;
  });
  if (options.port != 0) {
    if (!server_->bind_to_port("127.0.0.1", options.port))
      throw std::runtime_error("test HTTP server: cannot bind 127.0.0.1:" + std::to_string(options.port));
    port_ = options.port;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test HTTP server: cannot bind 127.0.0.1");
  }
  if (*listening >= 0) ::listen(*listening, SOMAXCONN);
  // The socket listens already; connections wait in its backlog until the
  // accept loop below runs.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    ended->store(true);
  });
  // httplib's stop() does nothing until the accept loop has marked itself
  // running, so a server destroyed before that would never stop: wait for it.
  // The loop can only end early when the socket fails, which stop() tolerates.
  while (!server_->is_running() && !ended->load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  thread_.join();
}

void HttpServer::route(std::string method, std::string path, HttpHandler handler) {
  auto r =
      std::make_shared<Route>(Route{std::move(method), Route::Kind::exact, std::move(path), {}, std::move(handler)});
  std::lock_guard lock(m_);
  routes_.push_back(std::move(r));
}

void HttpServer::route_prefix(std::string method, std::string prefix, HttpHandler handler) {
  auto r =
      std::make_shared<Route>(Route{std::move(method), Route::Kind::prefix, std::move(prefix), {}, std::move(handler)});
  std::lock_guard lock(m_);
  routes_.push_back(std::move(r));
}

void HttpServer::route_regex(std::string method, const std::string& regex, HttpHandler handler) {
  auto r = std::make_shared<Route>(
      Route{std::move(method), Route::Kind::regex, regex, std::regex(regex), std::move(handler)});
  std::lock_guard lock(m_);
  routes_.push_back(std::move(r));
}

HttpResponse HttpServer::dispatch(HttpRequest& req) {
  std::vector<std::shared_ptr<Route>> routes;
  {
    std::lock_guard lock(m_);
    routes = routes_;
  }
  for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
    if ((*it)->matches(req)) return (*it)->handler(req);
  }
  return HttpResponse::text("no route for " + req.method + " " + req.path, 404);
}

bool HttpServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(m_);
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

std::string HttpServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + (path.starts_with("/") ? "" : "/") + path;
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(m_);
  return requests_.size();
}

bool HttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

void HttpServer::clear_requests() {
  std::lock_guard lock(m_);
  requests_.clear();
}

}  // namespace test_support
