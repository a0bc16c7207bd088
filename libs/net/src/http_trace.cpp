// What curl shows of HTTP/2 frames, traced for the debug sink.

#include <algorithm>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "http_engine.hpp"
#include "net/debug.hpp"
#include <base/ascii.hpp>

namespace net::http::detail {

using base::iequals;

// curl offers no per-frame hook for HTTP/2; trace what it shows of each frame instead: header
// blocks and data in either direction, tagged with the stream.
int Transfer::debug_cb(CURL* easy, curl_infotype type, char* data, size_t size, void* ud) {
  if (!::net::detail::debug_enabled()) return 0;
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  bool h2 = version == CURL_HTTP_VERSION_2_0;
  if (!h2 && type == CURLINFO_HEADER_OUT) {
    // The version is not known yet when the request head goes out; its request line says it.
    std::string_view block(data, size);
    h2 = trim(block.substr(0, block.find('\n'))).ends_with(" HTTP/2");
  }
  if (!h2) return 0;
  curl_off_t stream = 0;
  (void)stream;
  switch (type) {
    case CURLINFO_HEADER_IN:
      ::net::detail::debug_emit(frame_read_target,
                                fmt::format("Headers {{ line: {:?} }}", std::string(trim({data, size}))));
      break;
    case CURLINFO_HEADER_OUT:
      // The request head arrives as one block; sensitive values stay out of the trace.
      {
        std::string_view block(data, size);
        std::string shown;
        while (!block.empty()) {
          auto eol = block.find('\n');
          std::string_view line = trim(block.substr(0, eol));
          block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 1);
          if (line.empty()) continue;
          auto colon = line.find(':');
          std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
          if (!shown.empty()) shown += ", ";
          const auto& sensitive = static_cast<const Transfer*>(ud)->sensitive;
          const bool marked =
              std::any_of(sensitive.begin(), sensitive.end(), [&](const std::string& n) { return iequals(n, name); });
          if (marked || iequals(name, "authorization") || iequals(name, "cookie") ||
              iequals(name, "proxy-authorization"))
            shown += fmt::format("{}: Sensitive", name);
          else
            shown += line;
        }
        ::net::detail::debug_emit(frame_write_target, fmt::format("Headers {{ {} }}", shown));
      }
      break;
    case CURLINFO_DATA_IN: ::net::detail::debug_emit(frame_read_target, fmt::format("Data {{ len: {} }}", size)); break;
    case CURLINFO_DATA_OUT:
      ::net::detail::debug_emit(frame_write_target, fmt::format("Data {{ len: {} }}", size));
      break;
    default: break;
  }
  return 0;
}

}  // namespace net::http::detail
