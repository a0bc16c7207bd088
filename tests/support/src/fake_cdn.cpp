/*
 * Serves stored objects over HTTP and misbehaves where a test tells it to. One GET handler on the
 * prefix "/" passes requests to answer, which counts the hit, picks a Reply and finds the object
 * under m_, then builds the response outside the lock. Tests change the objects, replies and
 * required headers under the same mutex, so they may do it between requests.
 */
#include "test-support/fake_cdn.hpp"

namespace test_support {

FakeCdn::FakeCdn() : FakeCdn(Options{}) {}

FakeCdn::FakeCdn(Options options) : server_(std::make_unique<HttpServer>(HttpServer::Options{options.threads})) {
  server_->route_prefix("GET", "/", [this](const HttpRequest& req) { return answer(req); });
}

std::string FakeCdn::base_url() const {
  std::string u = server_->url("/");
  u.pop_back();
  return u;
}

void FakeCdn::put(const std::string& path, std::string stored) {
  std::lock_guard lock(m_);
  // An answer that already holds the old object's pointer keeps it alive, so replacing a path does
  // not disturb a response being built.
  objects_[path] = std::make_shared<const std::string>(std::move(stored));
}

void FakeCdn::script(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(m_);
  // Appends, so replies from two calls for one path are served one after the other.
  auto& s = scripts_[path];
  s.insert(s.end(), replies.begin(), replies.end());
}

void FakeCdn::always(const std::string& path, Reply reply) {
  std::lock_guard lock(m_);
  always_[path] = std::move(reply);
}

void FakeCdn::clear_behaviour() {
  std::lock_guard lock(m_);
  scripts_.clear();
  always_.clear();
}

void FakeCdn::require_headers(HttpHeaders headers) {
  std::lock_guard lock(m_);
  required_ = std::move(headers);
}

std::size_t FakeCdn::hits(const std::string& path) const {
  std::lock_guard lock(m_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

HttpResponse FakeCdn::answer(const HttpRequest& req) {
  Reply reply;
  std::shared_ptr<const std::string> object;
  {
    std::lock_guard lock(m_);
    // Counted before the header check, so refused requests are hits too.
    ++hits_[req.path];
    if (req.path.starts_with("/depot/")) {
      for (const auto& [name, value] : required_)
        if (req.header(name) != value) return HttpResponse::text("fake cdn: missing header " + name, 403);
    }
    // A scripted reply is used up by one request; then the path's standing reply applies, then the
    // one for "*", then a default Reply. With two scripted replies, the third request falls
    // through to always_.
    if (auto s = scripts_.find(req.path); s != scripts_.end() && !s->second.empty()) {
      reply = s->second.front();
      s->second.erase(s->second.begin());
    } else if (auto a = always_.find(req.path); a != always_.end()) {
      reply = a->second;
    } else if (auto any = always_.find("*"); any != always_.end()) {
      reply = any->second;
    }
    if (auto o = objects_.find(req.path); o != objects_.end()) object = o->second;
  }
  // Runs without the lock, so the callback may call put, script or hits without a deadlock.
  if (reply.before_answer) reply.before_answer();
  HttpResponse r;
  if (reply.status != 200) {
    r = HttpResponse::text("fake cdn: status " + std::to_string(reply.status), reply.status);
  } else if (!object) {
    r = HttpResponse::text("fake cdn: no object at " + req.path, 404);
  } else {
    r.body = *object;
  }
  if (reply.retry_after) r.headers.emplace_back("Retry-After", *reply.retry_after);
  r.stall = reply.stall;
  r.trickle_chunk = reply.trickle_chunk;
  r.trickle_interval = reply.trickle_interval;
  r.trickle_chunked = reply.trickle_chunked;
  r.drop_after = reply.drop_after;
  return r;
}

}  // namespace test_support
