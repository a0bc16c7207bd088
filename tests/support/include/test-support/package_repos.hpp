#pragma once

// Package repositories on one loopback server: each repository serves its
// listing at /<repo>/kpm.json and the archives of its versions below
// /<repo>/zip/. The registry is the repository whose base URL the launcher
// is pointed at.
//
//   test_support::PackageRepos repos;
//   repos.offer("reg", "com.example.tool", "1.0.0", test_support::PackageRepos::verified);
//   repos.offer("third", "com.example.tool", "1.1.0");
//   ... registry URL repos.base_url("reg"), a configured repository repos.listing_url("third") ...

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"

namespace test_support {

class PackageRepos {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;

  // A publisher the registry vouches for, so its packages need no approval.
  static constexpr const char* verified = R"({"publisher":{"id":"pub-v","handle":"Vouched","verified":true}})";

  PackageRepos() : PackageRepos(0) {}
  // On `port` of 127.0.0.1 (0: a free one), so a run can keep the addresses of the last.
  explicit PackageRepos(int port);

  // "http://127.0.0.1:PORT/<repo>" and its listing ".../kpm.json".
  std::string base_url(const std::string& repo) const;
  std::string listing_url(const std::string& repo) const;

  // One version in the repository's listing with its archive's size, the
  // archive served under the listing's URL for it. `members` go into the archive's package.json and the
  // listing entry alike, `listing_only` into the entry alone (e.g. `yanked`).
  void offer(const std::string& repo, const std::string& name, const std::string& version,
             const std::string& members = "{}", const Files& files = {}, const std::string& listing_only = "{}");
  // A version whose archive is the given bytes, as they are.
  void offer_archive(const std::string& repo, const std::string& name, const std::string& version, std::string archive,
                     const std::string& listing_members = "{}");
  // Every archive answers with this status from now on (0: served again),
  // with a Retry-After of 0 so that a retried 5xx costs no time.
  void fail_archives(int status);

  std::size_t archive_requests() const;
  HttpServer& server() { return server_; }
  // The answer of the repositories' own route (for a test's route over it
  // that hands requests back).
  HttpResponse serve(const HttpRequest& request);

 private:
  mutable std::mutex m_;
  std::map<std::string, ListingBuilder> listings_;
  std::map<std::string, std::string> archives_;  // path to bytes
  int archive_failure_ = 0;
  // Declared last, so it stops first: a request still in flight never finds
  // the members its handlers read destroyed.
  HttpServer server_;
};

}  // namespace test_support
