/*
 * Runs the HTTP test server over TLS: a certificate, given or freshly made, is loaded into an SSL
 * server that the HttpServer base then starts.
 */
#include "test-support/https_server.hpp"

#include <memory>
#include <stdexcept>

#include <httplib.h>

namespace test_support {

namespace {

std::unique_ptr<httplib::Server> tls_server(const TlsCert& cert) {
  auto server = std::make_unique<httplib::SSLServer>(cert.cert_file.c_str(), cert.key_file.c_str());
  if (!server->is_valid()) throw std::runtime_error("test HTTPS server: the certificate does not load");
  return server;
}

}  // namespace

HttpsServer::HttpsServer(const std::filesystem::path& cert_dir) : HttpsServer(cert_dir, Options{}) {}

HttpsServer::HttpsServer(const std::filesystem::path& cert_dir, Options options)
    : HttpsServer(make_self_signed_cert(cert_dir), options) {}

// The base is initialized before cert_, so tls_server reads the certificate before it is moved.
HttpsServer::HttpsServer(TlsCert cert, Options options)
    : HttpServer(tls_server(cert), "https", options), cert_(std::move(cert)) {}

}  // namespace test_support
