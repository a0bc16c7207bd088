// Parses a generated repository listing of about 50 MB with parse_listing and
// reports the wall time of the best round and the memory one parsed listing
// holds (what the launcher's listing memo keeps per listing). The document is written to a file
// so a reference parser can read the same bytes:
//
//   bench-listing [megabytes] [file] [rounds]
//   python3 -c 'import json,sys; json.load(sys.stdin)' < file
//
// Or the steps of a cold load of one listing cache file (the scale bench
// leaves one in its package-manager home): reading the file, parsing the
// listing, building the index:
//
//   bench-listing --cache FILE [rounds]

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kpm-core/repo.hpp"

namespace {

// Package i has 20 versions, each with a description, dependencies, a
// publisher and the registry fields, like a busy registry's listing.
std::string generate(std::size_t target_bytes, std::size_t& packages, std::size_t& versions) {
  std::string out =
      R"({"name":"Bench registry","id":"bench","kpm":{"spec":1,"generatedAt":"2024-05-01T12:00:00Z"},"packages":{)";
  const std::string digest(64, 'a');
  packages = 0;
  versions = 0;
  while (out.size() < target_bytes) {
    if (packages > 0) out += ',';
    const std::string name = fmt::format("com.bench.package{:05}", packages);
    out += fmt::format(R"("{}":{{"versions":{{)", name);
    for (int j = 0; j < 20; ++j) {
      if (j > 0) out += ',';
      const std::string version = fmt::format("1.{}.{}", j / 5, j % 5);
      out += fmt::format(
          R"("{0}":{{"name":"{1}","version":"{0}","displayName":"Bench package {2}","description":"A generated package )"
          R"(used to measure how fast a listing is read; it carries a realistic amount of text.","unity":"2022.3",)"
          R"("kpmType":"library","author":{{"name":"Bench","url":"https://bench.example"}},"license":"MIT",)"
          R"("kpmDependencies":{{"com.bench.package{3:05}":"^1.0.0","com.bench.package{4:05}":">=1.1.0"}},)"
          R"("url":"https://cdn.bench.example/{1}/{0}.zip","zipSHA256":"{5}","size":{6},)"
          R"("publishedAt":"2024-05-01T12:00:00Z","publisher":{{"id":"pub{7}","handle":"bench","verified":true}},)"
          R"("headers":{{"X-Bench":""}},"signature":"untrusted comment: x\nRWQ="}})",
          version, name, packages, packages + 1, packages + 2, digest, 100000 + j, packages % 50);
      ++versions;
    }
    out += "}}";
    ++packages;
  }
  out += "}}";
  return out;
}

// Small blocks and the mapped ones (large arrays) alike.
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int cold_load(const std::string& file, int rounds) {
  namespace repo = kpm_core::repo;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto entry = repo::read_cache_file(file);
    const double read = since(start);
    if (!entry) {
      fmt::print(stderr, "{} is not a listing cache file\n", file);
      return 1;
    }
    const std::size_t before = heap_in_use();
    start = std::chrono::steady_clock::now();
    auto parsed = repo::parse_listing(entry->body);
    const double parse = since(start);
    const double held = static_cast<double>(heap_in_use() - before);
    if (!parsed) {
      fmt::print(stderr, "the listing did not parse: {}\n", parsed.error().message());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    std::vector<repo::Listing> listings(1);
    listings[0].url = "bench";
    listings[0].data = std::make_shared<const repo::ParsedListing>(std::move(*parsed));
    const auto index = repo::ListingSet::build(listings);
    const double build = since(start);
    fmt::print(
        "read {:.3f} s, parse {:.3f} s, index {:.3f} s ({} names); the parsed listing holds {:.1f} MB ({:.1f} x its {:.1f} MB text)\n",
        read, parse, build, index.by_name.size(), held / 1e6, held / static_cast<double>(entry->body.size()),
        static_cast<double>(entry->body.size()) / 1e6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc > 2 && std::string_view(argv[1]) == "--cache") return cold_load(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 50;
  const std::string file = argc > 2 ? argv[2] : "/tmp/bench-listing.json";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

  std::size_t packages = 0;
  std::size_t versions = 0;
  const std::string body = generate(megabytes * 1000 * 1000, packages, versions);
  std::ofstream(file, std::ios::binary) << body;

  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto parsed = kpm_core::repo::parse_listing(body);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!parsed) {
      fmt::print(stderr, "the listing did not parse: {}\n", parsed.error().message());
      return 1;
    }
    if (parsed->packages.size() != packages) {
      fmt::print(stderr, "expected {} packages, got {}\n", packages, parsed->packages.size());
      return 1;
    }
    best = std::min(best, spent);
  }
  fmt::print("listing of {:.1f} MB ({} packages, {} versions) written to {}\n", static_cast<double>(body.size()) / 1e6,
             packages, versions, file);
  fmt::print("parse_listing: {:.3f} s wall (best of {})\n", best, rounds);
  const auto before = heap_in_use();
  auto kept = kpm_core::repo::parse_listing(body);
  const double held = static_cast<double>(heap_in_use() - before);
  fmt::print("one parsed listing holds {:.1f} MB ({:.1f} x its text)\n", held / 1e6,
             held / static_cast<double>(body.size()));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-listing: %s\n", e.what());
  return 1;
}
