#pragma once
// A self-signed certificate made during the test, valid for localhost and 127.0.0.1.

#include <filesystem>
#include <string>

namespace test_support {

struct TlsCert {
  std::filesystem::path cert_file;  // PEM certificate (also usable as the CA file to trust)
  std::filesystem::path key_file;   // PEM private key
};

// Writes cert.pem and key.pem into `dir` (created when missing). Throws on failure.
TlsCert make_self_signed_cert(const std::filesystem::path& dir);

}  // namespace test_support
