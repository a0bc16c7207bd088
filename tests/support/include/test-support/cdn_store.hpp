#pragma once
// Where a test's publisher stores CDN objects, and the address they are
// fetched from: chunks under "/depot/{depot}/c/{hash}", deltas under
// "/depot/{depot}/d/{hash}", manifests wherever the publisher puts them.

#include <string>

namespace test_support {

class CdnStore {
 public:
  virtual ~CdnStore() = default;

  // "scheme://host:port[/prefix]", no trailing slash.
  virtual std::string base_url() const = 0;
  // Stores the object's bytes as the CDN sends them, below base_url().
  virtual void put(const std::string& path, std::string stored) = 0;

  static std::string chunk_path(const std::string& depot, const std::string& hash_text) {
    return "/depot/" + depot + "/c/" + hash_text;
  }
  static std::string delta_path(const std::string& depot, const std::string& hash_text) {
    return "/depot/" + depot + "/d/" + hash_text;
  }
  void put_chunk(const std::string& depot, const std::string& hash_text, std::string stored) {
    put(chunk_path(depot, hash_text), std::move(stored));
  }
  void put_delta(const std::string& depot, const std::string& hash_text, std::string stored) {
    put(delta_path(depot, hash_text), std::move(stored));
  }
};

}  // namespace test_support
