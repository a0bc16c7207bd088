#pragma once
// CDN objects written to a folder for a real web server to serve as static
// files: each object at its path below the folder or, stored gzip-encoded,
// only as "{path}.gz" (what a server with gzip_static sends as it is, with
// "Content-Encoding: gzip").
//
//   test_support::FolderCdn store(www / "cdn", "https://localhost:8443");
//   test_support::Catalogue cat(store, "tolmek", "main");

#include <filesystem>
#include <string>

#include "test-support/cdn_store.hpp"

namespace test_support {

class FolderCdn : public CdnStore {
 public:
  enum class Encoding { identity, gzip };

  FolderCdn(std::filesystem::path root, std::string base_url, Encoding encoding = Encoding::identity);

  std::string base_url() const override { return base_url_; }
  void put(const std::string& path, std::string stored) override;

  // The file that holds the object at `path`.
  std::filesystem::path file_of(const std::string& path) const;

 private:
  std::filesystem::path root_;
  std::string base_url_;
  Encoding encoding_;
};

// The bytes gzip-encoded (zlib, one member).
std::string gzip(const std::string& bytes);

}  // namespace test_support
