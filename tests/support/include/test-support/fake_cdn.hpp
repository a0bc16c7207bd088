#pragma once
// A loopback content delivery network: serves the stored (encrypted) chunks
// and deltas a test made, under "/depot/{depot}/c/{hash}" and
// "/depot/{depot}/d/{hash}", and misbehaves on request: fails with a status,
// sends Retry-After, stalls before answering, trickles the body or cuts it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test-support/cdn_store.hpp"
#include "test-support/http_server.hpp"

namespace test_support {

class FakeCdn : public CdnStore {
 public:
  // How one request is answered. Status 200 serves the stored object (404
  // when there is none); any other status answers with a short text body.
  struct Reply {
    int status = 200;
    std::optional<std::string> retry_after;         // sent as the Retry-After header
    std::chrono::milliseconds stall{0};             // wait before answering
    std::size_t trickle_chunk = 0;                  // send the body in pieces this big ...
    std::chrono::milliseconds trickle_interval{0};  // ... this far apart
    bool trickle_chunked = true;                    // without Content-Length while trickling
    std::optional<std::size_t> drop_after;          // cut the body after this many bytes
    std::function<void()> before_answer;            // runs first on the server's thread: a test's gate

    static Reply status_only(int status, std::optional<std::string> retry_after = {}) {
      Reply r;
      r.status = status;
      r.retry_after = std::move(retry_after);
      return r;
    }
  };

  struct Options {
    std::size_t threads = 16;  // requests answered at once
  };

  FakeCdn();
  explicit FakeCdn(Options options);

  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const override;

  void put(const std::string& path, std::string stored) override;

  // The next requests for `path` get these replies in turn, then the usual one.
  void script(const std::string& path, std::vector<Reply> replies);
  // Every request for `path` ("*": any path without its own) gets this reply
  // once its script is used up.
  void always(const std::string& path, Reply reply);
  void clear_behaviour();
  // Every chunk and delta request ("/depot/...") must carry these headers;
  // one without them is refused with 403.
  void require_headers(HttpHeaders headers);

  // Requests seen for a path, and in all.
  std::size_t hits(const std::string& path) const;
  std::size_t requests() const { return server_->request_count(); }
  HttpServer& server() { return *server_; }

 private:
  HttpResponse answer(const HttpRequest& req);

  mutable std::mutex m_;
  std::map<std::string, std::shared_ptr<const std::string>> objects_;
  std::map<std::string, std::vector<Reply>> scripts_;
  std::map<std::string, Reply> always_;
  std::map<std::string, std::size_t> hits_;
  HttpHeaders required_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace test_support
