#pragma once
// A loopback package registry: its GraphQL operations answer from scripted
// sequences (by operation name), its storage takes PUT uploads with scripted
// statuses, and it serves a listing at /kpm.json. Built on FakeService, so
// every call is recorded with its body and Authorization header.
//
//   test_support::FakeRegistry reg;
//   reg.reply_sequence("BeginPublish", {{200, begin_json}});
//   reg.storage("/upload/1", {503, 200}, "\"etag-1\"");
//   ... RegistryClient::create(ex, reg.base_url(), auth) ...
//   EXPECT_EQ(reg.calls("AbortPublish").size(), 1u);

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test-support/fake_service.hpp"

namespace test_support {

class FakeRegistry {
 public:
  FakeRegistry();
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  // "http://127.0.0.1:PORT", without a trailing '/'.
  std::string base_url() const { return service_.base_url(); }
  FakeService& service() { return service_; }

  // The operation answers with these (status, body) pairs in turn; the last
  // one answers every later call.
  void reply_sequence(const std::string& operation_name, std::vector<std::pair<int, std::string>> replies);
  void reply(const std::string& operation_name, std::string json, int status = 200) {
    reply_sequence(operation_name, {{status, std::move(json)}});
  }
  std::vector<GraphqlCall> calls(const std::string& operation_name) const;
  std::vector<GraphqlCall> calls() const { return service_.graphql_calls(); }

  // A storage URL taking PUT: statuses in turn (the last repeats), each 2xx
  // with the ETag when one is given. `hold` keeps each request open that long,
  // so uploads overlap and the in-flight count means something.
  void storage(const std::string& path, std::vector<int> statuses, std::optional<std::string> etag = std::nullopt,
               std::chrono::milliseconds hold = std::chrono::milliseconds(0));
  std::string storage_url(const std::string& path) const { return base_url() + path; }
  std::vector<HttpRequest> storage_requests(const std::string& path) const;
  // The most storage PUTs that were in flight at once.
  std::size_t max_in_flight() const { return max_in_flight_.load(); }

  // GET /kpm.json answers with this listing document.
  void listing(std::string json, int status = 200);

 private:
  struct Storage {
    std::vector<int> statuses;
    std::optional<std::string> etag;
    std::chrono::milliseconds hold{0};
    std::size_t served = 0;
  };

  mutable std::mutex m_;
  std::map<std::string, std::size_t> served_;  // calls answered per operation
  std::map<std::string, Storage> storage_;
  std::atomic<std::size_t> in_flight_{0};
  std::atomic<std::size_t> max_in_flight_{0};
  // Declared last, so it stops first: a request still in flight never finds
  // the members its handlers read destroyed.
  FakeService service_;
};

}  // namespace test_support
