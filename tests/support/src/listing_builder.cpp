/*
 * Builds a JSON package listing and the zips it can point to. The calls gather members and
 * versions in one document, which json() dumps to text. Raw versions go through the dump as marker
 * strings and are replaced afterwards, so even text that is not valid JSON can be put in the
 * listing.
 */
#include "test-support/listing_builder.hpp"

#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "test-support/bytes.hpp"
#include "test-support/zip_fixture.hpp"

namespace test_support {

using Json = nlohmann::ordered_json;

struct ListingBuilder::Doc {
  Json top = Json::object();
  Json packages = Json::object();
  // Versions given as text go into the output verbatim, so each stands as a
  // placeholder string until json() swaps it in.
  std::vector<std::pair<std::string, std::string>> raw;
};

namespace {

Json parse_object(const std::string& text) {
  Json value = Json::parse(text);
  if (!value.is_object()) throw std::invalid_argument("ListingBuilder: not a JSON object: " + text);
  return value;
}

// Creates the package's entry and its versions object when they are missing and keeps existing
// versions, so repeated calls add to the same package.
Json& versions_of(Json& packages, const std::string& package) {
  Json& entry = packages[package];
  if (!entry.is_object()) entry = Json::object();
  if (!entry.contains("versions")) entry["versions"] = Json::object();
  return entry["versions"];
}

}  // namespace

ListingBuilder::ListingBuilder() : doc_(new Doc) {}
ListingBuilder::~ListingBuilder() { delete doc_; }
// The document is copied, not shared, so a copy can be changed without touching its source.
ListingBuilder::ListingBuilder(const ListingBuilder& other) : doc_(new Doc(*other.doc_)) {}
ListingBuilder& ListingBuilder::operator=(const ListingBuilder& other) {
  if (this != &other) *doc_ = *other.doc_;
  return *this;
}

// The text must parse as JSON. A member named "packages" is overwritten in json().
ListingBuilder& ListingBuilder::member(const std::string& key, const std::string& json) {
  doc_->top[key] = Json::parse(json);
  return *this;
}

ListingBuilder& ListingBuilder::version(const std::string& package, const std::string& version, const std::string& url,
                                        std::string_view archive, const std::string& extra) {
  Json object = {{"name", package}, {"version", version}, {"url", url}, {"zipSHA256", sha256_hex(archive)}};
  const Json members = parse_object(extra);
  // The extra members go in last, so they can replace the standard ones, such as a wrong zipSHA256
  // for a test.
  for (const auto& [key, value] : members.items()) object[key] = value;
  versions_of(doc_->packages, package)[version] = std::move(object);
  return *this;
}

ListingBuilder& ListingBuilder::raw_version(const std::string& package, const std::string& key,
                                            const std::string& json) {
  // The count makes each marker unique, and the closing byte keeps marker 1 from matching the
  // start of marker 10.
  const std::string marker = "\x01raw" + std::to_string(doc_->raw.size()) + "\x01";
  versions_of(doc_->packages, package)[key] = marker;
  // Stored in its dumped form, with quotes and escaped control bytes, so that json() finds it in
  // the output and the quotes are replaced along with it.
  doc_->raw.emplace_back(Json(marker).dump(), json);
  return *this;
}

ListingBuilder& ListingBuilder::package(const std::string& package) {
  versions_of(doc_->packages, package);
  return *this;
}

std::string ListingBuilder::json() const {
  Json out = doc_->top;
  out["packages"] = doc_->packages;
  std::string text = out.dump();
  for (const auto& [marker, raw] : doc_->raw) {
    const auto at = text.find(marker);
    // A marker is gone when a later call set the same version key again; its text is then left
    // out.
    if (at != std::string::npos) text.replace(at, marker.size(), raw);
  }
  return text;
}

std::string ListingBuilder::sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return hex(digest);
}

std::string ListingBuilder::package_zip(const std::string& name, const std::string& version,
                                        const std::vector<std::pair<std::string, std::string>>& files,
                                        const std::string& manifest_extra) {
  Json manifest = {{"name", name}, {"version", version}};
  const Json members = parse_object(manifest_extra);
  // As in version(), the extras may override the name and version.
  for (const auto& [key, value] : members.items()) manifest[key] = value;
  std::vector<zip_fixture::Entry> entries{zip_fixture::file("package.json", manifest.dump(2))};
  for (const auto& [path, content] : files) entries.push_back(zip_fixture::file(path, content));
  return zip_fixture::bytes(entries);
}

}  // namespace test_support
