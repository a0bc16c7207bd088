#pragma once
// A loopback stand-in for the launcher's service API: GraphQL operations are
// scripted by operation name, REST routes by method and path. Every request is
// recorded with its body and headers.
//
//   test_support::FakeService svc;
//   svc.reply_graphql("LauncherMe", R"({"data":{"identity":{"me":null}}})");
//   svc.reply_rest("GET", "/v1/client/library", "[]");
//   ... ApiClient::create(ex, svc.base_url(), token) ...
//   EXPECT_EQ(svc.graphql_calls().at(0).body, expected_body);

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test-support/http_server.hpp"

namespace test_support {

// One POST /graphql as received.
struct GraphqlCall {
  std::string operation_name;  // empty when the body had none
  std::string body;            // exactly as sent
  std::optional<std::string> authorization;
  HttpRequest request;
};

class FakeService {
 public:
  FakeService() : FakeService(0) {}
  // On that port of 127.0.0.1 (0: a free one).
  explicit FakeService(int port);
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:PORT", without a trailing '/'.
  std::string base_url() const;

  // Answers every call of the operation; a later script replaces an earlier one.
  // Operations without a script get 400 with a GraphQL error naming them.
  void on_graphql(const std::string& operation_name, HttpHandler handler);
  void reply_graphql(const std::string& operation_name, std::string json, int status = 200);

  // REST routes under the base URL (path without the query).
  void on_rest(const std::string& method, const std::string& path, HttpHandler handler);
  void reply_rest(const std::string& method, const std::string& path, std::string json, int status = 200);

  std::vector<GraphqlCall> graphql_calls() const;
  std::vector<HttpRequest> requests() const { return server_.requests(); }
  HttpServer& server() { return server_; }

 private:
  HttpResponse answer_graphql(const HttpRequest& req);

  mutable std::mutex m_;
  std::map<std::string, HttpHandler> operations_;
  // Declared last, so it stops first: a request still in flight never finds
  // the members its handlers read destroyed.
  HttpServer server_;
};

// The `operationName` of a GraphQL request body; empty when absent or unreadable.
std::string graphql_operation_name(const std::string& body);

}  // namespace test_support
