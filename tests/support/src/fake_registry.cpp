/*
 * Scripts GraphQL answers and storage uploads on top of a FakeService, and picks the matching
 * requests out of its log afterwards. reply_sequence and storage register handlers that step
 * through a list as requests come in. Their positions are kept under m_, while the counts of
 * uploads in flight are atomics.
 */
#include "test-support/fake_registry.hpp"

#include <algorithm>
#include <thread>

namespace test_support {

FakeRegistry::FakeRegistry() = default;

void FakeRegistry::reply_sequence(const std::string& operation_name, std::vector<std::pair<int, std::string>> replies) {
  {
    std::lock_guard lock(m_);
    // Scripting an operation again starts from its first reply.
    served_[operation_name] = 0;
  }
  service_.on_graphql(operation_name, [this, operation_name, replies = std::move(replies)](const HttpRequest&) {
    std::size_t index = 0;
    {
      std::lock_guard lock(m_);
      // The last reply repeats: two replies are served as 0, 1, 1 and so on. The list must not be
      // empty, or size() - 1 would wrap.
      index = std::min(served_[operation_name]++, replies.size() - 1);
    }
    return HttpResponse::json(replies[index].second, replies[index].first);
  });
}

std::vector<GraphqlCall> FakeRegistry::calls(const std::string& operation_name) const {
  std::vector<GraphqlCall> out;
  for (auto& call : service_.graphql_calls()) {
    if (call.operation_name == operation_name) out.push_back(std::move(call));
  }
  return out;
}

void FakeRegistry::storage(const std::string& path, std::vector<int> statuses, std::optional<std::string> etag,
                           std::chrono::milliseconds hold) {
  {
    std::lock_guard lock(m_);
    storage_[path] = Storage{std::move(statuses), std::move(etag), hold, 0};
  }
  service_.server().route("PUT", path, [this, path](const HttpRequest&) {
    const std::size_t now = ++in_flight_;
    std::size_t seen = max_in_flight_.load();
    // A failed exchange reloads seen, so the loop ends once this count is stored or another upload
    // has stored one at least as high.
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    int status = 200;
    std::optional<std::string> etag;
    std::chrono::milliseconds hold{0};
    {
      std::lock_guard lock(m_);
      Storage& s = storage_[path];
      // An empty list means 200 throughout; {503, 200} answers 503 once and 200 from then on.
      status = s.statuses.empty() ? 200 : s.statuses[std::min(s.served++, s.statuses.size() - 1)];
      etag = s.etag;
      hold = s.hold;
    }
    // The sleep is outside the lock, so held uploads overlap and show in max_in_flight_.
    if (hold.count() > 0) std::this_thread::sleep_for(hold);
    HttpResponse r = HttpResponse::text("", status);
    if (etag && status >= 200 && status <= 299) r.headers.emplace_back("ETag", *etag);
    --in_flight_;
    return r;
  });
}

std::vector<HttpRequest> FakeRegistry::storage_requests(const std::string& path) const {
  std::vector<HttpRequest> out;
  for (auto& req : service_.requests()) {
    if (req.method == "PUT" && req.path == path) out.push_back(std::move(req));
  }
  return out;
}

void FakeRegistry::listing(std::string json, int status) {
  service_.reply_rest("GET", "/kpm.json", std::move(json), status);
}

}  // namespace test_support
