#pragma once

// Repository listing documents and package archives for tests: each version
// carries its download URL and the SHA-256 of its archive, so a loopback
// server can serve the archive under that URL.
//
//   test_support::ListingBuilder listing;
//   const auto zip = test_support::ListingBuilder::package_zip("com.example.tool", "1.0.0");
//   listing.version("com.example.tool", "1.0.0", server.url("/tool.zip"), zip);
//   server.route("GET", "/kpm.json", [&](auto&) { return HttpResponse::json(listing.json()); });

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

class ListingBuilder {
 public:
  ListingBuilder();
  ~ListingBuilder();
  ListingBuilder(const ListingBuilder&);
  ListingBuilder& operator=(const ListingBuilder&);

  // A top-level member (`name`, `id`, `kpm`, ...) given as JSON text.
  ListingBuilder& member(const std::string& key, const std::string& json);
  // One version: name, version, url and zipSHA256 of `archive`, then the
  // members of `extra` (a JSON object text), which may replace any of them.
  ListingBuilder& version(const std::string& package, const std::string& version, const std::string& url,
                          std::string_view archive, const std::string& extra = "{}");
  // A version key holding exactly this JSON text.
  ListingBuilder& raw_version(const std::string& package, const std::string& key, const std::string& json);
  // A package key with no versions.
  ListingBuilder& package(const std::string& package);

  std::string json() const;

  // Lower-case hex SHA-256 (OpenSSL).
  static std::string sha256_hex(std::string_view bytes);
  // A zip with package.json {name, version, and the members of `manifest_extra`}
  // at its root, then the files given (path, content).
  static std::string package_zip(const std::string& name, const std::string& version,
                                 const std::vector<std::pair<std::string, std::string>>& files = {},
                                 const std::string& manifest_extra = "{}");

 private:
  struct Doc;
  Doc* doc_;
};

}  // namespace test_support
