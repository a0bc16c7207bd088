// A failed transfer's error: curl's code in this client's kinds, how far the
// request got, and a refused certificate in words a person can act on.

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/x509_vfy.h>

#include "http_engine.hpp"

namespace net::http::detail {

Error map_curl_error(CURLcode code, const char* detail, bool connected) {
  std::string msg = curl_easy_strerror(code);
  if (detail && *detail) msg = fmt::format("{}: {}", msg, trim(detail));
  ErrorKind kind = ErrorKind::io;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = ErrorKind::invalid_url; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: kind = ErrorKind::connect; break;
    case CURLE_OPERATION_TIMEDOUT: kind = connected ? ErrorKind::timeout : ErrorKind::connect_timeout; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: kind = ErrorKind::tls; break;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3: kind = ErrorKind::http_protocol; break;
    default: break;
  }
  return Error(kind, std::move(msg));
}

// How far a request got that ended before its head: a server not reached
// at all is told apart from one that was. curl names the handshake's own
// time-out and the system's error; nothing else tells a TLS stall from a
// TCP one.
Reach reach_of(CURLcode code, std::string_view detail, long os_errno, bool connected) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Reach::name_lookup;
    case CURLE_COULDNT_CONNECT: return os_errno == ECONNREFUSED ? Reach::refused : Reach::unanswered;
    case CURLE_OPERATION_TIMEDOUT:
      if (detail.find("SSL connection timeout") != std::string_view::npos) return Reach::handshake_stalled;
      return connected ? Reach::reached : Reach::unanswered;
    case CURLE_SSL_CONNECT_ERROR:
      if (os_errno == ECONNRESET || os_errno == EPIPE || detail.find("reset by peer") != std::string_view::npos ||
          detail.find("unexpected eof") != std::string_view::npos)
        return Reach::handshake_reset;
      return Reach::reached;
    default: return Reach::reached;
  }
}

// A refused certificate in words a person can act on; none for other TLS
// failures, which keep the system's text alone.
std::optional<std::string> tls_advice(CURLcode code, long verified, const char* detail, std::string_view noun) {
  if (code != CURLE_PEER_FAILED_VERIFICATION) return std::nullopt;
  // curl checks the name itself, after the chain has held.
  if (detail != nullptr && std::string_view(detail).find("target host name") != std::string_view::npos)
    return fmt::format("The {}'s certificate is for another host", noun);
  switch (verified) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return fmt::format("The {}'s certificate has expired", noun);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return fmt::format("The {}'s certificate is for another host", noun);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return fmt::format(
          "The {}'s certificate is not trusted on this system; SSL_CERT_FILE or SSL_CERT_DIR can name the "
          "certificates to trust",
          noun);
    default: return std::nullopt;
  }
}

}  // namespace net::http::detail
