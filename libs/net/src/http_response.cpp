// A response whose head has arrived: its body read as it comes, from any
// executor.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "http_engine.hpp"

namespace net::http {

namespace {

using detail::Transfer;

// Starts one body read. The handler is parked as a waiter and tied to cancellation, then stored in
// the transfer on the pool's strand, where the poke follows it, so the caller may run on any
// executor.
template <typename Token>
auto async_body(std::shared_ptr<Transfer> t, Token&& token) {
  return asio::async_initiate<Token, void(std::expected<std::optional<std::string>, Error>)>(
      [](auto handler, std::shared_ptr<Transfer> t) {
        auto w = detail::park<detail::BodyResult>(std::move(handler), t->pool->strand);
        detail::fail_when_cancelled(w, t);
        // Copied out first, because the dispatch call below moves t into its lambda.
        auto strand = t->pool->strand;
        asio::dispatch(strand, [t = std::move(t), w = std::move(w)]() mutable {
          t->body_waiter.emplace(std::move(w));
          t->poke();
        });
      },
      token, std::move(t));
}

}  // namespace

Response::Response(std::shared_ptr<detail::Transfer> t, ResponseHead head)
    : transfer_(std::move(t)), head_(std::move(head)) {}
// The moved-from response is left with a null transfer_, so its destructor cancels nothing.
Response::Response(Response&&) noexcept = default;
// NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
Response& Response::operator=(Response&& o) noexcept {
  if (this != &o) {
    // The transfer held so far is dropped before its pointer is overwritten.
    cancel();
    transfer_ = std::move(o.transfer_);
    head_ = std::move(o.head_);
  }
  return *this;
}
// NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
Response::~Response() { cancel(); }

void Response::cancel() {
  if (!transfer_) return;
  // Emptying transfer_ makes a second cancel a no-op and makes later next_chunk calls report
  // cancelled.
  auto t = std::move(transfer_);
  transfer_.reset();
  if (t->pool->stopped) return;  // dropped already, and nothing runs the strand any more
  auto strand = t->pool->strand;
  asio::dispatch(strand, [t = std::move(t)] { t->fail(Error(ErrorKind::cancelled, "the response was dropped")); });
}

asio::awaitable<std::expected<std::optional<std::string>, Error>> Response::next_chunk() {
  if (!transfer_) co_return std::unexpected(Error(ErrorKind::cancelled, "the response was cancelled"));
  co_return co_await async_body(transfer_, asio::use_awaitable);
}

asio::awaitable<std::expected<std::string, Error>> Response::text(std::size_t limit) {
  std::string out;
  // The declared length only saves regrowth: above the limit or 1 GiB nothing is reserved, and the
  // string grows as chunks arrive.
  if (auto n = head_.content_length(); n && *n <= limit && *n <= (std::size_t{1} << 30)) out.reserve(*n);
  for (;;) {
    auto chunk = co_await next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    // A chunk without a value marks the end of the body.
    if (!*chunk) co_return out;
    // out never exceeds limit, so the subtraction cannot wrap. With limit 10 and 8 bytes held, a
    // 3-byte chunk fails since 3 > 2.
    if ((*chunk)->size() > limit - out.size()) {
      cancel();
      co_return std::unexpected(
          Error(ErrorKind::http_protocol, fmt::format("the body is larger than {} bytes", limit)));
    }
    out += **chunk;
  }
}

}  // namespace net::http
