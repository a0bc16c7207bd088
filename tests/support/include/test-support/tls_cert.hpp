#pragma once
// Certificates made during the test, valid for localhost and 127.0.0.1: one
// self-signed, or a server's signed by a private CA of the test's.

#include <filesystem>
#include <string>

namespace test_support {

struct TlsCert {
  std::filesystem::path cert_file;  // PEM certificate (also usable as the CA file to trust)
  std::filesystem::path key_file;   // PEM private key
};

// Writes cert.pem and key.pem into `dir` (created when missing). Throws on failure.
TlsCert make_self_signed_cert(const std::filesystem::path& dir);

struct TestCa {
  std::filesystem::path ca_file;  // the CA's certificate: what a client trusts
  TlsCert server;                 // a server certificate it signed, not itself a CA
};

// What is wrong with the server certificate the CA signs, for tests of refusals.
enum class CertFault { none, expired, other_host };

// Writes ca.pem, server.pem and server-key.pem into `dir`. Throws on failure.
TestCa make_test_ca(const std::filesystem::path& dir, CertFault fault = CertFault::none);

}  // namespace test_support
