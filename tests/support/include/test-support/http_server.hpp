#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace test_support {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct HttpRequest {
  std::string method;
  std::string path;    // without the query
  std::string query;   // the raw text after '?', or empty
  std::string target;  // path and query as sent
  HttpHeaders headers;
  std::string body;
  std::vector<std::string> captures;  // regex route groups, whole match first
  int remote_port = 0;                // the client's end of the connection: one per connection

  // First header of that name (case-insensitive).
  std::optional<std::string> header(const std::string& name) const;
};

// What a handler answers, and how badly to deliver it.
struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  std::string content_type = "application/octet-stream";

  // Sleep this long before answering (cut short when the server stops).
  std::chrono::milliseconds stall{0};
  // Send the body in pieces of `trickle_chunk` bytes with `trickle_interval`
  // between them; chunked transfer encoding unless `trickle_chunked` is false.
  std::size_t trickle_chunk = 0;
  std::chrono::milliseconds trickle_interval{0};
  bool trickle_chunked = true;
  // Announce the whole body (Content-Length), send only this many bytes of
  // it, then close the connection.
  std::optional<std::size_t> drop_after;

  static HttpResponse text(std::string body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "text/plain";
    return r;
  }
  static HttpResponse json(std::string body, int status = 200) {
    HttpResponse r = text(std::move(body), status);
    r.content_type = "application/json";
    return r;
  }
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A loopback HTTP server on a free port of 127.0.0.1, running from
// construction to destruction. Routes may be added at any time; the newest
// matching route answers, and a request no route matches gets 404. Every
// request is recorded before it is answered.
class HttpServer {
 public:
  struct Options {
    std::size_t threads = 16;  // requests served at once (stalls hold one each)
    // Whether a body goes out compressed when the client accepts it (httplib
    // uses brotli at its slowest setting: seconds for a page bundle in a
    // sanitizer build). Off, every body goes out as the handler gave it.
    bool compress = true;
    // 0: a free port. A port of its own lets a server keep its address from one run to the next.
    int port = 0;
    // How long an idle kept-alive connection stays open. Short, so that
    // stopping does not wait long for idle clients; a test that counts the
    // connections a client reuses keeps them longer than a loaded machine's
    // pause.
    std::chrono::seconds keep_alive{1};
  };

  HttpServer();
  explicit HttpServer(Options options);
  virtual ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // method "*" matches any method.
  void route(std::string method, std::string path, HttpHandler handler);
  void route_prefix(std::string method, std::string prefix, HttpHandler handler);
  void route_regex(std::string method, const std::string& regex, HttpHandler handler);

  int port() const { return port_; }
  const std::string& scheme() const { return scheme_; }
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path = "/") const;

  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;
  // Blocks until at least n requests have arrived; false after `limit`.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  void clear_requests();

 protected:
  // For servers of the same shape over another transport (TLS): takes a
  // configured, unbound httplib server.
  HttpServer(std::unique_ptr<httplib::Server> server, std::string scheme, Options options);

 private:
  struct Route;
  void start(Options options);
  HttpResponse dispatch(HttpRequest& req);
  // Sleeps up to d; returns false when the server is stopping.
  bool pause(std::chrono::milliseconds d);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Route>> routes_;
  std::vector<HttpRequest> requests_;
};

}  // namespace test_support
