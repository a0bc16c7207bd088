#pragma once

// GET requests that follow redirects in code: at most 11 requests, and the
// repository's headers and the Authorization value only ever go to the
// starting origin (scheme, host and port), whichever hop returns to it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"
#include "net/http.hpp"

namespace kpm_core {

// The first response that is not a followed redirect; its body is unread.
struct RedirectedResponse {
  net::http::Response response;
  bool unauthorized = false;  // a 401 the credential source may answer
};

// Why a redirect loop ended without a response: the error, and whether
// another try may meet a better answer (a cut or stalled transfer, by the one
// retry rule every client follows).
struct RedirectFailure {
  errors::Error error;
  bool retryable = false;
  // The failure in words for a person waiting on a retry (for a server not
  // reached: what to check), without the URL; empty for one not retried.
  std::string words{};
  // The server's name did not resolve (a machine joining a network often
  // resolves late).
  bool name_unresolved = false;
};

// A name that does not resolve is waited for in this many rounds of the
// retries: 45 to 90 s, for a machine that joins a network and resolves
// names late. The waits are told, and a cancel ends them.
inline constexpr std::uint32_t name_lookup_rounds = 6;

// A Location value counts only when made of visible ASCII and tab.
bool usable_location(std::string_view value);

}  // namespace kpm_core

namespace kpm_core::repo {

// A listing: 304 is never followed; If-None-Match on every hop; unauthorized
// only for a 401 from the starting origin. Messages name the repository URL.
boost::asio::awaitable<std::expected<RedirectedResponse, RedirectFailure>> get_with_redirects(
    std::optional<std::string> authorization, RepoEntry repository, net::http::Client client,
    std::optional<std::string> if_none_match);

}  // namespace kpm_core::repo

namespace kpm_core::download {

// An archive download as the redirect loop reads it.
struct ArchiveRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

// An archive: every 3xx is followed; Range "bytes=<resume_from>-" on every hop
// when resume_from is not 0; unauthorized for any final 401. Messages show the
// current URL without its query.
boost::asio::awaitable<std::expected<RedirectedResponse, RedirectFailure>> send_with_redirects(
    std::optional<std::string> authorization, net::http::Client client, ArchiveRequest request,
    std::uint64_t resume_from);

}  // namespace kpm_core::download
