/*
 * Answers GraphQL and REST requests with the handlers a test sets, and turns the server's request
 * log into a list of GraphQL calls. A POST to /graphql goes to answer_graphql, which picks the
 * handler by the operationName in the body, while REST routes go straight to the server.
 * operations_ is guarded by m_, so operations can be scripted while requests arrive.
 */
#include "test-support/fake_service.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace test_support {

std::string graphql_operation_name(const std::string& body) {
  // With exceptions turned off, a body that is not JSON comes back discarded. It yields an empty
  // name, as does one whose operationName is missing or no string.
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto it = doc.find("operationName");
  if (it == doc.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

FakeService::FakeService(int port) : server_(HttpServer::Options{.port = port}) {
  server_.route("POST", "/graphql", [this](const HttpRequest& req) { return answer_graphql(req); });
  // Returns once the accept loop runs: a server stopped before that point never
  // stops, so a test that ends early would hang in the destructor.
  httplib::Client probe("127.0.0.1", server_.port());
  probe.set_connection_timeout(std::chrono::seconds(10));
  (void)probe.Get("/.fake-service-ready");
  // Drops what the probe left in the log, so that a test finds only its own requests there.
  server_.clear_requests();
}

std::string FakeService::base_url() const {
  std::string url = server_.url("/");
  url.pop_back();
  return url;
}

HttpResponse FakeService::answer_graphql(const HttpRequest& req) {
  std::string op = graphql_operation_name(req.body);
  HttpHandler handler;
  {
    std::lock_guard lock(m_);
    auto it = operations_.find(op);
    // The handler is taken out under the lock but called after it, so a slow one holds up no other
    // operation and may itself call on_graphql.
    if (it != operations_.end()) handler = it->second;
  }
  if (!handler) {
    nlohmann::json err = {{"errors", {{{"message", "no script for operation " + op}}}}};
    return HttpResponse::json(err.dump(), 400);
  }
  return handler(req);
}

void FakeService::on_graphql(const std::string& operation_name, HttpHandler handler) {
  std::lock_guard lock(m_);
  // Replaces an earlier handler of that name; a request that has already picked the old one still
  // finishes with it.
  operations_[operation_name] = std::move(handler);
}

void FakeService::reply_graphql(const std::string& operation_name, std::string json, int status) {
  on_graphql(operation_name,
             [json = std::move(json), status](const HttpRequest&) { return HttpResponse::json(json, status); });
}

void FakeService::on_rest(const std::string& method, const std::string& path, HttpHandler handler) {
  server_.route(method, path, std::move(handler));
}

void FakeService::reply_rest(const std::string& method, const std::string& path, std::string json, int status) {
  on_rest(method, path,
          [json = std::move(json), status](const HttpRequest&) { return HttpResponse::json(json, status); });
}

std::vector<GraphqlCall> FakeService::graphql_calls() const {
  std::vector<GraphqlCall> out;
  for (auto& req : server_.requests()) {
    // The log is filtered by method and path alone, so calls that found no handler are listed too.
    if (req.method != "POST" || req.path != "/graphql") continue;
    GraphqlCall call;
    call.operation_name = graphql_operation_name(req.body);
    call.body = req.body;
    call.authorization = req.header("Authorization");
    call.request = req;
    out.push_back(std::move(call));
  }
  return out;
}

}  // namespace test_support
