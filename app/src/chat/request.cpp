/*
 * Carries out one chat operation over HTTP and reduces the result to a data value or a ChatError.
 * request() wraps send(), which finds the base address and token, checks the operation and its
 * variables, posts the GraphQL body and passes the answer to read_reply. Problems found before the
 * post return without any network traffic. Afterwards request() looks at the outcome and wakes the
 * hub when it may change what the realtime link can do.
 */
#include "chat/request.hpp"

#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "api/error.hpp"
#include "auth/session.hpp"
#include "boundary/chat_records.hpp"
#include "chat/api_base.hpp"
#include "chat/http_client.hpp"
#include "chat/hub.hpp"
#include "chat/operations.hpp"
#include "logging/logging.hpp"
#include "net/graphql_post.hpp"

namespace orvane::chat {

namespace {

using Outcome = std::expected<records::Value, ChatError>;

ChatError unreachable() { return ChatError::make(codes::unavailable, "could not reach Tolmek"); }

// A body that never arrived whole reads as one that is not JSON.
Outcome read_fetched(std::string_view op, int status, const std::expected<std::string, net::Error>& body) {
  // Both failures, a body cut short and one that does not parse, give the caller the same
  // unavailable error with the HTTP status; they differ only in what is logged.
  if (body) return read_reply(op, status, std::string_view(*body));
  LOG_WARN(log_target, "chat response was not json",
           {{"op", op}, {"status", status}, {"error", body.error().message()}});
  return std::unexpected(
      ChatError::make(codes::unavailable, fmt::format("Tolmek answered {}", api::status_text(status))));
}

boost::asio::awaitable<Outcome> send(core::ApiEndpoints endpoints, core::SessionStore session_store, ChatHub& hub,
                                     std::string op, records::Value variables) {
  const std::string launcher_base = endpoints.get().base_url;
  const auto base = chat_api_base(launcher_base, hub.refused_override());
  // No reason of our own: a reason is the service's.
  if (!base) co_return std::unexpected(ChatError::make(not_set_up_code, std::string(not_set_up_message)));

  std::optional<std::string> token;
  {
    // The lock ends with this block, before the request is sent, so a slow reply does not hold up
    // other users of the session.
    auto locking = session_store.lock();
    auto session = co_await std::move(locking);
    token = auth::signed_in_token(*session);
  }
  if (!token) co_return std::unexpected(ChatError::make(codes::not_signed_in, "sign in to use chat"));

  // The operation name comes from the page, so it must match a known operation. From here on the
  // table's own name and document are used, never the caller's text.
  const auto found = boundary::find_chat_operation(op);
  if (!found)
    co_return std::unexpected(ChatError::make(codes::bad_user_input, fmt::format("unknown operation {}", op)));
  const std::string_view name = boundary::chat_operation_info(*found).name;
  auto vars = boundary::decode_chat_variables(*found, variables);
  if (!vars)
    co_return std::unexpected(
        ChatError::make(codes::bad_user_input, fmt::format("{}: {}", name, vars.error().message())));
  auto body = net::graphql::body(*vars, document(*found), name);
  if (!body)
    co_return std::unexpected(
        ChatError::make(codes::bad_user_input, fmt::format("{}: {}", name, body.error().message())));

  auto executor = co_await boost::asio::this_coro::executor;
  auto client = http_client(executor);
  if (!client) co_return std::unexpected(unreachable());
  net::http::Headers headers{{"Authorization", "Bearer " + *token, true}};
  auto posting = net::graphql::post(std::move(*client), *base + "/graphql", std::move(headers), std::move(*body));
  auto reply = co_await std::move(posting);
  if (!reply) {
    // The body failed after the head: that reply was not readable.
    if (reply.error().status() != 0)
      co_return read_fetched(name, reply.error().status(), std::unexpected(reply.error()));
    LOG_INFO(log_target, "chat request did not reach tolmek-api", {{"op", name}, {"error", reply.error().message()}});
    co_return std::unexpected(unreachable());
  }
  co_return read_fetched(name, reply->status, std::move(reply->body));
}

}  // namespace

Outcome read_reply(std::string_view op, int status, std::string_view body) {
  auto json = records::parse(body);
  if (!json) {
    LOG_WARN(log_target, "chat response was not json",
             {{"op", op}, {"status", status}, {"error", json.error().message()}});
    return std::unexpected(
        ChatError::make(codes::unavailable, fmt::format("Tolmek answered {}", api::status_text(status))));
  }
  // Errors are examined before the status and the data: a 200 reply with errors fails even if it
  // also holds data, and a 401 that explains itself keeps the service's code and reason. An empty
  // array counts as no errors, and only the first entry is reported.
  if (const records::Value* errors = json->find("errors");
      errors && errors->is_array() && !errors->as_array().empty()) {
    ChatError e = ChatError::from_graphql(errors->as_array().front());
    LOG_INFO(log_target, "chat request refused", {{"op", op}, {"code", e.code}, {"reason", e.reason.value_or("")}});
    return std::unexpected(std::move(e));
  }
  // Reached when a 401 carries JSON without errors. It gets the code that request() checks for, so
  // the hub is woken in this case too.
  if (status == 401) return std::unexpected(ChatError::make(codes::unauthenticated, "the session was refused"));
  // A null "data" is treated like a missing one, so a successful outcome never holds null.
  if (const records::Value* data = json->find("data"); data && !data->is_null()) return *data;
  return std::unexpected(ChatError::make(codes::other, fmt::format("{}: Tolmek returned no data", op)));
}

boost::asio::awaitable<Outcome> request(core::ApiEndpoints endpoints, core::SessionStore session, ChatHub& hub,
                                        std::string op, records::Value variables) {
  // op is copied, not moved, because it is compared again once the reply is in.
  auto sending = send(std::move(endpoints), std::move(session), hub, op, variables);
  Outcome outcome = co_await std::move(sending);
  const bool redeemed = outcome && op == "InvitesRedeem";
  const bool refused = !outcome && outcome.error().code == codes::unauthenticated;
  // A wake makes run_hub connect anew: after a redeemed invite, a link that was waiting for lack
  // of access tries again, and after a refused session the link checks its token with the server.
  // Other failures leave the running connection alone.
  if (redeemed || refused) hub.wake();
  co_return outcome;
}

}  // namespace orvane::chat
