// Header lines: what may go on the wire, how a response's head is read, the
// codings this client decodes, and which headers follow a redirect.

#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "http_engine.hpp"
#include "net/url.hpp"
#include <base/ascii.hpp>
#include <base/number.hpp>

namespace net::http {

std::string_view method_name(Method m) noexcept {
  switch (m) {
    case Method::get: return "GET";
    case Method::head: return "HEAD";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::patch: return "PATCH";
    case Method::delete_: return "DELETE";
  }
  return "GET";
}

namespace detail {

using base::iequals;

// A header line's blanks, and its line end.
std::string_view trim(std::string_view s) { return base::trim_end(base::trim_start(s, " \t"), " \t\r\n"); }

// A header line we can put on the wire: a token name and a value without CR, LF or NUL.
bool sendable(const Header& h) {
  if (h.name.empty()) return false;
  for (unsigned char c : h.name)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  for (unsigned char c : h.value)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

}  // namespace detail

namespace {

using base::iequals;
using detail::trim;

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  // A content-coded body arrives decoded: the header's length is not its length.
  for (const auto& h : headers)
    if (iequals(h.name, "content-encoding") && !iequals(trim(h.value), "identity")) return std::nullopt;
  auto v = header("content-length");
  if (!v) return std::nullopt;
  return base::parse_unsigned<std::uint64_t>(*v, base::Plus::allowed);
}

bool HeadLines::take(ResponseHead& head, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    head.headers.clear();
    in_block_ = true;
    auto sp = line.find(' ');
    head.status = 0;
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      int code = 0;
      for (std::size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
        code = code * 10 + (rest[i] - '0');
      head.status = code;
    }
    return false;
  }
  // A line that starts with a blank continues the field before it (an obsolete
  // fold): its text joins that value after one space.
  if (in_block_ && !line.empty() && (line.front() == ' ' || line.front() == '\t') && !trim(line).empty()) {
    if (!head.headers.empty()) {
      std::string& value = head.headers.back().value;
      if (!value.empty()) value += ' ';
      value += trim(line);
    }
    return false;
  }
  std::string_view body = trim(line);
  if (body.empty()) {
    const bool final_block = in_block_ && head.status >= 200;
    in_block_ = false;
    return final_block;
  }
  auto colon = body.find(':');
  if (colon != std::string_view::npos) {
    head.headers.push_back(
        Header{std::string(body.substr(0, colon)), std::string(trim(body.substr(colon + 1))), false});
  }
  return false;
}

namespace detail {

namespace {

// The content codings this libcurl decodes, as Content-Encoding names them.
bool decodable(std::string_view coding) {
  static const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (iequals(coding, "identity")) return true;
  if (iequals(coding, "gzip") || iequals(coding, "x-gzip") || iequals(coding, "deflate"))
    return (info->features & CURL_VERSION_LIBZ) != 0;
  if (iequals(coding, "br")) return (info->features & CURL_VERSION_BROTLI) != 0;
  if (iequals(coding, "zstd")) return (info->features & CURL_VERSION_ZSTD) != 0;
  return false;
}

}  // namespace

// The first coding of a response that has a body which this client cannot
// decode; curl alone would fail without naming it.
std::optional<std::string> undecodable_coding(const ResponseHead& head) {
  if (head.status == 204 || head.status == 304 || head.is_redirect()) return std::nullopt;
  for (const auto& h : head.headers) {
    if (!iequals(h.name, "content-encoding")) continue;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view coding = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (!coding.empty() && !decodable(coding)) return std::string(coding);
    }
  }
  return std::nullopt;
}

std::optional<Error> set_request_headers(Transfer& t, const Headers& headers, const ClientOptions& o) {
  bool has_content_type = false;
  bool has_accept_encoding = false;
  for (const auto& h : headers) {
    if (!sendable(h)) return Error(ErrorKind::invalid_request, fmt::format("header {:?} cannot be sent", h.name));
    if (iequals(h.name, "content-type")) has_content_type = true;
    if (iequals(h.name, "accept-encoding")) has_accept_encoding = true;
    if (h.sensitive) t.sensitive.push_back(h.name);
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t.header_list = curl_slist_append(t.header_list, line.c_str());
  }
  // curl would add these by itself; we send only what the caller asked for.
  t.header_list = curl_slist_append(t.header_list, "Expect:");
  if (!has_content_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
  // Replaces curl's offer; what arrives coded is still decoded.
  if (!o.ask_compression && !has_accept_encoding)
    t.header_list = curl_slist_append(t.header_list, "Accept-Encoding: identity");
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.header_list);
  return std::nullopt;
}

bool same_origin(const url::Url& a, const url::Url& b) { return url::origin(a) == url::origin(b); }

bool is_credential(const Header& h) {
  return h.sensitive || iequals(h.name, "authorization") || iequals(h.name, "cookie") ||
         iequals(h.name, "proxy-authorization");
}

}  // namespace detail

}  // namespace net::http
