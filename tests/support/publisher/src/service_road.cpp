#include "test-support/service_road.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "test-support/publisher.hpp"

namespace test_support {

namespace {

bool is_background(const HttpRequest& req) {
  // The chat link's upgrade; it is refused and retried later.
  return req.header("Upgrade").has_value();
}

}  // namespace

ServiceRoad::ServiceRoad(Account account) : account_(std::move(account)) {
  const Account& a = account_;
  service_.reply_graphql(
      "RedeemLoginCode",
      fmt::format(R"({{"data":{{"identity":{{"redeemLoginCode":{{"session_token":"{}",)"
                  R"("expires_at":"2030-01-01T00:00:00Z","user":{{"id":"{}","username":"{}"}}}}}}}}}})",
                  a.session_token, a.user_id, a.username));
  service_.reply_graphql("RegisterLauncherSession", R"({"data":{"identity":{"registerLauncherSession":true}}})");
  service_.on_graphql("LauncherMe", [this](const HttpRequest& req) {
    return with_bearer(req, [this] {
      return HttpResponse::json(fmt::format(R"({{"data":{{"identity":{{"me":{{"id":"{}","username":"{}","name":null,)"
                                            R"("picture":null,"badges":[],"staff":false,"has_access":true}}}}}}}})",
                                            account_.user_id, account_.username));
    });
  });
  service_.on_graphql("CreateChildSession", [this](const HttpRequest& req) {
    return with_bearer(req, [this] {
      return HttpResponse::json(
          fmt::format(R"({{"data":{{"identity":{{"createChildSession":{{"token":"{}","expires_at":"{}"}}}}}}}})",
                      account_.child_token, account_.child_expires_at));
    });
  });
  service_.on_rest("GET", "/v1/client/library", [this](const HttpRequest& req) {
    return with_bearer(req, [this] {
      return HttpResponse::json(fmt::format(
          R"([{{"id":"{}","display_name":"{}","depots":[{{"id":"{}","display_name":"Windows","category":"base",)"
          R"("default_install":true,"platform":"windows"}}],"custom":false}}])",
          account_.game_id, account_.game_name, account_.depot_id));
    });
  });
  service_.server().route_prefix("GET", "/v1/client/branches/", [this](const HttpRequest& req) {
    return with_bearer(req, [] {
      return HttpResponse::json(R"([{"branch":"main","build_version":"","access":"public"}])");
    });
  });
  service_.server().route_prefix("GET", "/v1/client/manifest/", [this](const HttpRequest& req) {
    return with_bearer(req, [this] {
      std::lock_guard lock(m_);
      if (!offered_) return HttpResponse::json(R"({"error":"no version"})", 404);
      return HttpResponse::json(*offered_);
    });
  });
  service_.server().route("GET", "/update/feed", [](const HttpRequest&) { return HttpResponse::text("", 204); });
}

HttpResponse ServiceRoad::with_bearer(const HttpRequest& req, const std::function<HttpResponse()>& answer) const {
  if (req.header("Authorization") != "Bearer " + account_.session_token)
    return HttpResponse::json(R"({"error":"unauthenticated"})", 401);
  return answer();
}

void ServiceRoad::offer(const kdist_core::VersionManifest& manifest) {
  HttpHeaders required;
  for (const auto& h : manifest.block_headers) required.emplace_back(h.name, h.value);
  cdn_.require_headers(std::move(required));
  std::lock_guard lock(m_);
  offered_ = version_manifest_json(manifest);
}

std::vector<std::string> ServiceRoad::unexpected() {
  static const std::vector<std::string> operations = {"RedeemLoginCode", "LauncherMe", "RegisterLauncherSession",
                                                      "CreateChildSession"};
  std::vector<std::string> out;
  auto note = [&](const HttpRequest& r) { out.push_back(r.method + " " + r.target); };
  for (const auto& r : service_.requests()) {
    if (is_background(r)) continue;
    if (r.method == "POST" && r.path == "/graphql") {
      const std::string op = graphql_operation_name(r.body);
      if (std::find(operations.begin(), operations.end(), op) == operations.end()) out.push_back("graphql " + op);
      continue;
    }
    const bool known = r.method == "GET" && (r.path == "/v1/client/library" || r.path == "/update/feed" ||
                                             r.path.starts_with("/v1/client/branches/") ||
                                             r.path.starts_with("/v1/client/manifest/"));
    if (!known) note(r);
  }
  for (const auto& r : cdn_.server().requests()) {
    const bool known = r.method == "GET" && (r.path.starts_with("/depot/") || r.path.starts_with("/manifests/"));
    if (!known) note(r);
  }
  return out;
}

std::vector<HttpRequest> ServiceRoad::service_requests(const std::string& path) const {
  std::vector<HttpRequest> out;
  for (const auto& r : service_.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace test_support
