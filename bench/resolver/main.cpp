// Resolves a project against 2,000 packages with 20 versions each, whose
// dependencies form deep chains (package i needs i+1 and i+3), and reports
// the CPU time of the resolution. The target is under one second.
//
//   bench-resolver [packages] [versions] [rounds]

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kpm-core/repo.hpp"
#include "kpm-core/resolver.hpp"

namespace {

namespace repo = kpm_core::repo;
namespace resolver = kpm_core::resolver;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

std::string name_of(int i) { return fmt::format("com.bench.p{:04}", i); }

// Version j of package i is 1.j.0. It needs the next package at 1.x or later
// (x moving with j), and the third-next below 1.(15 + i % 5), so picks made
// early in a pass are pulled back by requirements that arrive later.
repo::ListingSet::Index build_index(int packages, int versions) {
  repo::ParsedListing registry;
  repo::ParsedListing second;
  registry.packages.reserve(static_cast<std::size_t>(packages));
  for (int i = 0; i < packages; ++i) {
    repo::ParsedPackage listed{name_of(i), {}};
    repo::ParsedPackage mirrored{name_of(i), {}};
    for (int j = 0; j < versions; ++j) {
      kpm_core::manifest::PackageManifest m;
      m.name = name_of(i);
      m.version = fmt::format("1.{}.0", j);
      if (i + 1 < packages) m.kpm_dependencies.insert_or_assign(name_of(i + 1), fmt::format("^1.{}.0", j / 4));
      if (i + 3 < packages) m.kpm_dependencies.insert_or_assign(name_of(i + 3), fmt::format("<1.{}.0", 15 + i % 5));
      auto version = kpm_core::semver::parse_version(m.version);
      auto offer = std::make_shared<const repo::ListingVersion>(repo::ListingVersion{
          .manifest = std::move(m), .version = *version, .yanked = j == versions - 1 && i % 7 == 0});
      listed.versions.push_back(offer);
      // Every tenth package is also offered by a second repository.
      if (i % 10 == 0) mirrored.versions.push_back(offer);
    }
    registry.packages.push_back(std::move(listed));
    if (!mirrored.versions.empty()) second.packages.push_back(std::move(mirrored));
  }
  repo::ListingSet::Index index;
  index.add_listing({"https://registry.example/kpm.json", true}, registry);
  index.add_listing({"https://mirror.example/kpm.json", false}, second);
  return index;
}

}  // namespace

int main(int argc, char** argv) try {
  const int packages = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int versions = argc > 2 ? std::atoi(argv[2]) : 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

  double start = cpu_seconds();
  const auto index = build_index(packages, versions);
  const double build_time = cpu_seconds() - start;

  // The project asks for the head of the chain and for a few packages further down.
  std::vector<std::pair<std::string, std::string>> requests = {{name_of(0), "^1.0.0"}};
  for (int i = 100; i < packages; i += 400) requests.emplace_back(name_of(i), ">=1.2.0");

  double best = 1e9;
  std::size_t chosen = 0;
  std::size_t warnings = 0;
  for (int round = 0; round < rounds; ++round) {
    start = cpu_seconds();
    auto resolution = resolver::resolve(index, requests, {}, {});
    const double spent = cpu_seconds() - start;
    if (!resolution) {
      fmt::print(stderr, "resolution failed: {}\n", resolution.error().message());
      return 1;
    }
    chosen = resolution->packages.size();
    warnings = resolution->warnings.size();
    best = std::min(best, spent);
  }

  // Keep mode with the resolution as the lock: the pinned road.
  auto first = resolver::resolve(index, requests, {}, {});
  const auto lock = kpm_core::project::to_locked_map(first->packages);
  start = cpu_seconds();
  auto kept = resolver::resolve(index, requests, lock, {});
  const double keep_time = cpu_seconds() - start;
  if (!kept) {
    fmt::print(stderr, "keep resolution failed: {}\n", kept.error().message());
    return 1;
  }

  fmt::print("packages {} x versions {}: index built in {:.3f} s CPU\n", packages, versions, build_time);
  fmt::print("resolve (no lock): {:.3f} s CPU (best of {}), {} packages chosen, {} warnings\n", best, rounds, chosen,
             warnings);
  fmt::print("resolve (keep, all locked): {:.3f} s CPU\n", keep_time);
  fmt::print("target: under 1 s CPU -> {}\n", best < 1.0 && keep_time < 1.0 ? "met" : "NOT met");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-resolver: %s\n", e.what());
  return 1;
}
