/*
 * Plays the launcher's service and its CDN for a test, with canned answers built from one account.
 * The constructor registers the handlers; those for account data pass through with_bearer, which
 * compares the request's token with the one RedeemLoginCode handed out. The manifest route answers
 * 404 until offer() stores a version, and m_ guards that stored text between offer() and the
 * handler. Afterwards unexpected() goes through the requests both servers recorded and lists those
 * outside the known set.
 */
#include "test-support/service_road.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "test-support/publisher.hpp"

namespace test_support {

namespace {

bool is_background(const HttpRequest& req) {
  // The chat link's upgrade; it is refused and retried later.
  return req.header("Upgrade").has_value();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded value of one query parameter, or nothing when it is absent.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  // Takes one pair off the front per turn, so the first parameter with the name wins. Names are
  // compared undecoded.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    // A name without '=' counts as present with an empty value, unlike an absent one, which gives
    // nullopt.
    const std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        out += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
        // Two hex digits make one byte: "%2F" is 2 * 16 + 15 = 47, a slash. A '%' without two hex
        // digits after it is kept as it stands.
        out += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
        i += 2;
      } else {
        out += raw[i];
      }
    }
    return out;
  }
  return std::nullopt;
}

std::string url_component(std::string_view text) {
  std::string out;
  // The loop variable is unsigned because std::isalnum is undefined for negative values, which
  // bytes above 127 would be in a signed char. Everything outside the unreserved set becomes a
  // percent escape, a space giving "%20".
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Both quote marks are escaped too, so the result can stand inside a quoted attribute as well as
// in running text.
std::string html_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The service's sign-in page, already signed in as the road's user: its
// link hands the launcher a code for the state the launcher sent.
HttpResponse sign_in_page(const HttpRequest& req, const std::string& username, const std::string& code) {
  // The state arrives decoded and is encoded afresh for the link: "a+b" in the query is read as "a
  // b" and goes out as "a%20b".
  const auto state = query_value(req.query, "state");
  HttpResponse page;
  page.content_type = "text/html; charset=utf-8";
  if (!state || state->empty()) {
    page.status = 400;
    page.body =
        "<!doctype html>\n<title>Sign in</title>\n<p>This sign-in link carries no state: start again from the launcher.</p>\n";
    return page;
  }
  const std::string link = "k-launcher://auth?code=" + url_component(code) + "&state=" + url_component(*state);
  // The link is escaped twice for two readers: url_component keeps the values apart inside the
  // URL, then html_text turns the '&' before "state" into "&amp;", which the browser undoes when
  // it reads the href.
  page.body = fmt::format(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in</title></head>\n"
      "<body><h1>Sign in to the launcher</h1>\n<p>Signed in as <strong>{}</strong>.</p>\n"
      "<p><a id=\"continue\" href=\"{}\">Continue</a></p>\n</body></html>\n",
      html_text(username), html_text(link));
  return page;
}

}  // namespace

ServiceRoad::ServiceRoad(Account account, int service_port) : account_(std::move(account)), service_(service_port) {
  // Refers to the member because the parameter has already been moved from.
  const Account& a = account_;
  // This reply needs no bearer token, since it is what gives the launcher its session token. The
  // text is formatted once, here; doubled braces stand for single ones in fmt's format strings.
  service_.reply_graphql(
      "RedeemLoginCode",
      fmt::format(R"({{"data":{{"identity":{{"redeemLoginCode":{{"session_token":"{}",)"
                  R"("expires_at":"2030-01-01T00:00:00Z","user":{{"id":"{}","username":"{}"}}}}}}}}}})",
                  a.session_token, a.user_id, a.username));
  service_.reply_graphql("RegisterLauncherSession", R"({"data":{"identity":{"registerLauncherSession":true}}})");
  // Settings, Creator lists the account's API keys: it has none.
  service_.on_graphql("ApiKeysList", [this](const HttpRequest& req) {
    return with_bearer(req, [] { return HttpResponse::json(R"({"data":{"apiKeys":{"list":[]}}})"); });
  });
  // The handlers capture this and read account_ on each request, so the object must stay at its
  // address while the service runs.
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
    return with_bearer(
        req, [] { return HttpResponse::json(R"([{"branch":"main","build_version":"","access":"public"}])"); });
  });
  service_.server().route_prefix("GET", "/v1/client/manifest/", [this](const HttpRequest& req) {
    return with_bearer(req, [this] {
      // Taken only after the token check, and held while the reply is built from offered_, so a
      // concurrent offer() cannot swap the text halfway.
      std::lock_guard lock(m_);
      if (!offered_) return HttpResponse::json(R"({"error":"no version"})", 404);
      return HttpResponse::json(*offered_);
    });
  });
  // No bearer check here: a browser opens this page before the launcher has a session.
  service_.server().route("GET", "/v1/auth/login", [this](const HttpRequest& req) {
    return sign_in_page(req, account_.username, account_.login_code);
  });
  service_.server().route("GET", "/update/feed", [](const HttpRequest&) { return HttpResponse::text("", 204); });
}

HttpResponse ServiceRoad::with_bearer(const HttpRequest& req, const std::function<HttpResponse()>& answer) const {
  // A missing header is an empty optional, which compares unequal to any string, so it gets the
  // same 401 as a wrong token. The answer callback runs only after a match.
  if (req.header("Authorization") != "Bearer " + account_.session_token)
    return HttpResponse::json(R"({"error":"unauthenticated"})", 401);
  return answer();
}

void ServiceRoad::offer(const kdist_core::VersionManifest& manifest) {
  HttpHeaders required;
  for (const auto& h : manifest.block_headers) required.emplace_back(h.name, h.value);
  // The CDN gets the version's headers before the manifest is stored, so a launcher that reads the
  // new manifest does not reach a CDN still set up for the previous one.
  cdn_.require_headers(std::move(required));
  std::lock_guard lock(m_);
  offered_ = version_manifest_json(manifest);
}

std::vector<std::string> ServiceRoad::unexpected() {
  // Mirrors the GraphQL operations the constructor registers. One added there must be added here
  // as well, or its requests are reported as unexpected.
  static const std::vector<std::string> operations = {"RedeemLoginCode", "LauncherMe", "RegisterLauncherSession",
                                                      "CreateChildSession", "ApiKeysList"};
  std::vector<std::string> out;
  // Reports read like "POST /v1/client/library"; GraphQL ones carry the operation name instead, as
  // they all share one path.
  auto note = [&](const HttpRequest& r) { out.push_back(r.method + " " + r.target); };
  for (const auto& r : service_.requests()) {
    if (is_background(r)) continue;
    if (r.method == "POST" && r.path == "/graphql") {
      const std::string op = graphql_operation_name(r.body);
      if (std::find(operations.begin(), operations.end(), op) == operations.end()) out.push_back("graphql " + op);
      continue;
    }
    // Judges method and path only, not the answer given: a library request refused with 401 still
    // counts as known.
    const bool known = r.method == "GET" &&
                       (r.path == "/v1/client/library" || r.path == "/update/feed" || r.path == "/v1/auth/login" ||
                        r.path.starts_with("/v1/client/branches/") || r.path.starts_with("/v1/client/manifest/"));
    if (!known) note(r);
  }
  for (const auto& r : cdn_.server().requests()) {
    // A HEAD of the root opens a connection ahead of an update's chunks.
    const bool known = (r.method == "GET" && (r.path.starts_with("/depot/") || r.path.starts_with("/manifests/"))) ||
                       (r.method == "HEAD" && r.path == "/");
    if (!known) note(r);
  }
  return out;
}

// The path must match exactly, and upgrade requests are not filtered out as they are in
// unexpected().
std::vector<HttpRequest> ServiceRoad::service_requests(const std::string& path) const {
  std::vector<HttpRequest> out;
  for (const auto& r : service_.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace test_support
