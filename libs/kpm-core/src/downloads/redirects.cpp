/*
 * Sends a GET and follows redirects by hand, so that each hop can be given its own headers. The
 * two public entry points, one for listings and one for archives, pack their arguments into a Loop
 * and await the same coroutine, which builds a request, sends it and either returns the response
 * or resolves Location and goes round again. The first URL's origin is remembered throughout,
 * because the caller's headers and authorization go to that origin only. An HTTP error status
 * comes back as a response; failures are kept for bad URLs, failed sends and too many redirects.
 */
#include "kpm-core/redirects.hpp"

#include <string_view>

#include "kpm-core/registry.hpp"
#include "net/retry.hpp"
#include "net/status.hpp"
#include "net/url.hpp"

namespace kpm_core {

namespace {

using errors::Error;

constexpr unsigned max_requests = 11;  // the first request and 10 redirects

enum class Kind { listing, archive };

// The views and the headers pointer borrow from the caller, whose objects must live until run has
// finished.
struct Loop {
  Kind kind;
  std::string_view start;                                           // the URL as given
  std::string_view configured;                                      // the listing's URL as configured
  const std::vector<std::pair<std::string, std::string>>* headers;  // to the starting origin only
  std::optional<std::string> authorization;
  std::optional<std::string> if_none_match;
  std::uint64_t resume_from = 0;
};

RedirectFailure network(std::string url, std::string message, bool retryable = false) {
  return RedirectFailure{Error(Error::Network{std::move(url), std::move(message)}), retryable};
}

// The URL shown for a failure at `current`.
std::string shown(const Loop& loop, const net::url::Url& current) {
  // An archive URL loses its query here, so a message shows where the failure happened without the
  // query's parameters.
  return loop.kind == Kind::listing ? std::string(loop.configured) : registry::url_without_query(current.text);
}

// A listing's 304 answers If-None-Match and has to reach the caller as it is. An archive's 304
// counts as a redirect like any other 3xx, provided it has a usable Location.
bool followed(Kind kind, int status) {
  if (status < 300 || status > 399) return false;
  return kind == Kind::archive || status != 304;
}

boost::asio::awaitable<std::expected<RedirectedResponse, RedirectFailure>> run(Loop loop, net::http::Client client) {
  auto start = net::url::parse(loop.start);
  if (!start) {
    co_return std::unexpected(
        network(std::string(loop.kind == Kind::listing ? loop.configured : loop.start), start.error().message()));
  }
  const net::url::Origin origin = net::url::origin(*start);
  net::url::Url current = *start;
  for (unsigned step = 1;; ++step) {
    net::http::Request request;
    request.method = net::http::Method::get;
    request.url = current.text;
    request.redirects = net::http::Redirects::manual;
    // Compared afresh on each hop: a chain that leaves the origin drops these headers, and one
    // that comes back gets them again. The two conditional headers below go to every hop.
    if (net::url::origin(current) == origin) {
      for (const auto& [name, value] : *loop.headers) request.headers.push_back({name, value, true});
      if (loop.authorization) request.headers.push_back({"Authorization", *loop.authorization, true});
    }
    if (loop.if_none_match) request.headers.push_back({"If-None-Match", *loop.if_none_match});
    if (loop.resume_from != 0) request.headers.push_back({"Range", "bytes=" + std::to_string(loop.resume_from) + "-"});

    auto sending = client.send(std::move(request));
    auto sent = co_await std::move(sending);
    if (!sent) {
      RedirectFailure failure =
          network(shown(loop, current), sent.error().message(), net::http::retryable_error(sent.error()));
      failure.words = net::http::failure_words(sent.error(), client.options().server_noun);
      failure.name_unresolved = sent.error().reach() == net::Reach::name_lookup;
      co_return std::unexpected(std::move(failure));
    }
    net::http::Response response = std::move(*sent);
    const int status = response.status();
    const auto location = response.head().header("location");
    // A redirect status with a missing or unusable Location is not a failure; the response itself
    // is returned and the caller judges its status.
    if (!followed(loop.kind, status) || !location || !usable_location(*location)) {
      // For a listing, a 401 counts only from the starting origin, the one place its authorization
      // was sent. For an archive it counts from any host in the chain.
      const bool unauthorized = status == 401 && (loop.kind == Kind::archive || net::url::origin(current) == origin);
      co_return RedirectedResponse{std::move(response), unauthorized};
    }
    auto next = net::url::resolve(current, *location);
    if (!next) co_return std::unexpected(network(shown(loop, current), next.error().message()));
    // Tested after the response has proved to be a redirect: request 11 may still return a final
    // answer, but if it redirects again the loop ends, naming the first URL.
    if (step == max_requests) {
      co_return std::unexpected(
          network(std::string(loop.kind == Kind::listing ? loop.configured : loop.start), "too many redirects"));
    }
    response.cancel();  // the redirect's body is never read
    current = std::move(*next);
  }
}

}  // namespace

bool usable_location(std::string_view value) {
  for (const char ch : value) {
    // Without the cast, bytes above 0x7F could be negative where char is signed. An empty value
    // passes the loop and is usable.
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

namespace repo {

boost::asio::awaitable<std::expected<RedirectedResponse, RedirectFailure>> get_with_redirects(
    std::optional<std::string> authorization, RepoEntry repository, net::http::Client client,
    std::optional<std::string> if_none_match) {
  Loop loop{Kind::listing,
            repository.url,
            repository.url,
            &repository.headers,
            std::move(authorization),
            std::move(if_none_match),
            0};
  // The loop borrows from `repository`, which lives in this coroutine's frame, so run is awaited
  // here and not handed back to the caller.
  auto running = run(std::move(loop), client);
  co_return co_await std::move(running);
}

}  // namespace repo

namespace download {

boost::asio::awaitable<std::expected<RedirectedResponse, RedirectFailure>> send_with_redirects(
    std::optional<std::string> authorization, net::http::Client client, ArchiveRequest request,
    std::uint64_t resume_from) {
  Loop loop{Kind::archive, request.url, request.url, &request.headers, std::move(authorization),
            std::nullopt,  resume_from};
  auto running = run(std::move(loop), client);
  co_return co_await std::move(running);
}

}  // namespace download

}  // namespace kpm_core
