// links: kpm_core
// Feeds arbitrary bodies and Content-Type values to the body text decoding
// of package downloads and registry answers. The input is the header value,
// a newline, then the body. What comes out is always UTF-8; a UTF-8 body
// without a charset comes out as it went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kpm-core/download.hpp"
#include "net/http.hpp"
#include <records/utf8.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto lf = input.find('\n');
  const std::string_view type = input.substr(0, lf);
  const std::string_view body = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);

  net::http::ResponseHead head;
  head.status = 200;
  head.headers.push_back({"Content-Type", std::string(type), false});
  const std::string text = kpm_core::download::body_text(head, body);
  if (!records::valid_utf8(text)) std::abort();

  net::http::ResponseHead bare;
  const std::string plain = kpm_core::download::body_text(bare, body);
  if (!records::valid_utf8(plain)) std::abort();
  if (records::valid_utf8(body) && plain != body) std::abort();
  return 0;
}
