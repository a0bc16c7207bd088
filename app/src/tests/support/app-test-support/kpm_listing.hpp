#pragma once
// A repository listing with a name and an id and one package version, as a
// repository to add serves it.

#include <string>

#include "records/records.hpp"
#include "test-support/listing_builder.hpp"

namespace kpm_listing {

inline std::string named_listing(const char* name, const char* id) {
  test_support::ListingBuilder b;
  b.member("name", records::to_text(std::string(name)).value());
  b.member("id", records::to_text(std::string(id)).value());
  b.version("com.example.tool", "1.0.0", "https://cdn.example/tool.zip", "zip");
  return b.json();
}

}  // namespace kpm_listing
