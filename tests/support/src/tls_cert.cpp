/*
 * Makes short-lived certificates and keys for TLS tests and writes them as PEM files. One function
 * creates a CA and a server certificate signed by it, optionally with a fault that a client should
 * reject; the other creates a single self-signed certificate. Both follow the same order: fill in
 * names and dates, add extensions, sign, then write. Signing comes after all other changes because
 * the signature covers them. OpenSSL failures that are checked end in an exception.
 */
#include "test-support/tls_cert.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("make_self_signed_cert: ") + what);
}

// Without an issuer the certificate acts as its own, which suits a self-signed one. The context
// matters for the key identifiers: "hash" is computed from the subject's public key, which must
// therefore be set already, and "keyid" is taken from the issuer.
void add_ext(X509* cert, int nid, const char* value, X509* issuer = nullptr) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // Position -1 appends. The certificate keeps its own copy, so the extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void write_pem(const std::filesystem::path& path, auto&& writer) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open output");
  bool ok = writer(f);
  // Closed before the result is checked, so a failed write does not leave the file open.
  std::fclose(f);
  check(ok, "write PEM");
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// A certificate for `key` named `cn`, valid from an hour ago for a week.
Cert new_cert(EVP_PKEY* key, const char* cn, long serial) {
  Cert cert(X509_new(), &X509_free);
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 stands for X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Both dates are seconds relative to now: 7 * 24 * 3600 = 604800, one week ahead. The caller
  // still has to set the issuer and sign.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  return cert;
}

void write_cert(const std::filesystem::path& path, X509* cert) {
  write_pem(path, [&](FILE* f) { return PEM_write_X509(f, cert) == 1; });
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  write_pem(path, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
}

}  // namespace

TestCa make_test_ca(const std::filesystem::path& dir, CertFault fault) {
  std::filesystem::create_directories(dir);
  Key ca_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Key server_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(ca_key != nullptr && server_key != nullptr, "key");

  Cert ca = new_cert(ca_key.get(), "Orvane test CA", 1);
  // Issuer and subject are the same, which makes this the root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_ext(ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(ca.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, or 0 on failure.
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

  Cert server = new_cert(server_key.get(), "localhost", 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  add_ext(server.get(), NID_basic_constraints, "critical,CA:FALSE", ca.get());
  add_ext(server.get(), NID_key_usage, "critical,digitalSignature", ca.get());
  add_ext(server.get(), NID_ext_key_usage, "serverAuth", ca.get());
  // Copies the CA's subject key identifier, so that extension must already be on the CA
  // certificate.
  add_ext(server.get(), NID_authority_key_identifier, "keyid:always", ca.get());
  // Clients that find a subject alternative name match the host against it and not against the CN,
  // so "other.example" is a mismatch even though the CN says localhost.
  add_ext(server.get(), NID_subject_alt_name,
          fault == CertFault::other_host ? "DNS:other.example" : "DNS:localhost,IP:127.0.0.1,IP:::1", ca.get());
  // Moves the validity into the past, from two days ago to one day ago. This has to precede the
  // signing, or the signature would no longer match.
  if (fault == CertFault::expired) {
    X509_gmtime_adj(X509_getm_notBefore(server.get()), -2L * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(server.get()), -24L * 3600);
  }
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

  // The CA's key is not written out: it is freed on return, so no further certificate can be
  // signed by this CA.
  TestCa out{dir / "ca.pem", {dir / "server.pem", dir / "server-key.pem"}};
  write_cert(out.ca_file, ca.get());
  write_cert(out.server.cert_file, server.get());
  write_key(out.server.key_file, server_key.get());
  return out;
}

// The one certificate is both CA and server certificate, hence CA:TRUE and keyCertSign next to
// serverAuth. A client can load the same file as its CA file.
TlsCert make_self_signed_cert(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(key != nullptr, "key");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  check(cert != nullptr, "certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_ext(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_ext(cert.get(), NID_ext_key_usage, "serverAuth");
  add_ext(cert.get(), NID_subject_key_identifier, "hash");
  add_ext(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  TlsCert out{dir / "cert.pem", dir / "key.pem"};
  write_pem(out.cert_file, [&](FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
  write_pem(out.key_file,
            [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
  return out;
}

}  // namespace test_support
