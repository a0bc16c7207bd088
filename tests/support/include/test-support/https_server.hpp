#pragma once
// The loopback HTTP server over TLS, with a self-signed certificate made in
// a folder of the test's; clients trust it through `ca_file()`.

#include <filesystem>

#include "test-support/http_server.hpp"
#include "test-support/tls_cert.hpp"

namespace test_support {

class HttpsServer : public HttpServer {
 public:
  // The certificate and its key are written into `cert_dir`.
  explicit HttpsServer(const std::filesystem::path& cert_dir);
  HttpsServer(const std::filesystem::path& cert_dir, Options options);

  // The certificate to trust (as a client's extra CA file).
  const std::filesystem::path& ca_file() const { return cert_.cert_file; }

 private:
  HttpsServer(TlsCert cert, Options options);
  TlsCert cert_;
};

}  // namespace test_support
