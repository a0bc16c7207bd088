/*
 * Serves package listings and zip archives for several named repositories from one local HTTP
 * server. Offering a package stores its archive under a path and adds a listing entry that points
 * to that path; one GET handler then answers from these two maps. Both are changed under a single
 * lock, so a request never finds a listing entry whose archive is still missing. Archive downloads
 * can be made to fail while listings keep working.
 */
#include "test-support/package_repos.hpp"

#include <nlohmann/json.hpp>

namespace test_support {

PackageRepos::PackageRepos(int port) : server_(HttpServer::Options{.port = port}) {
  server_.route_prefix("GET", "/", [this](const HttpRequest& request) { return serve(request); });
}

std::string PackageRepos::base_url(const std::string& repo) const { return server_.url("/" + repo); }

std::string PackageRepos::listing_url(const std::string& repo) const { return base_url(repo) + "/kpm.json"; }

void PackageRepos::offer(const std::string& repo, const std::string& name, const std::string& version,
                         const std::string& members, const Files& files, const std::string& listing_only) {
  // The zip is built from `members` alone, while the listing entry also takes `listing_only`,
  // whose values win for equal keys. A test can thus make the listing disagree with the package.
  nlohmann::json entry = nlohmann::json::parse(members);
  entry.update(nlohmann::json::parse(listing_only));
  offer_archive(repo, name, version, ListingBuilder::package_zip(name, version, files, members), entry.dump());
}

void PackageRepos::offer_archive(const std::string& repo, const std::string& name, const std::string& version,
                                 std::string archive, const std::string& listing_members) {
  const std::string path = "/" + repo + "/zip/" + name + "-" + version + ".zip";
  nlohmann::json members = nlohmann::json::parse(listing_members);
  // A size given by the caller is kept, so a listing can state a wrong one on purpose.
  if (!members.contains("size")) members["size"] = archive.size();
  std::lock_guard lock(m_);
  // The listing reads the archive first; the next line moves it away.
  listings_[repo].version(name, version, server_.url(path), archive, members.dump());
  archives_[path] = std::move(archive);
}

void PackageRepos::fail_archives(int status) {
  std::lock_guard lock(m_);
  archive_failure_ = status;
}

// Counts refused downloads as well, since it looks only at the paths the server has recorded.
std::size_t PackageRepos::archive_requests() const {
  std::size_t n = 0;
  for (const auto& request : server_.requests()) n += request.path.find("/zip/") != std::string::npos ? 1 : 0;
  return n;
}

HttpResponse PackageRepos::serve(const HttpRequest& request) {
  std::lock_guard lock(m_);
  if (const auto archive = archives_.find(request.path); archive != archives_.end()) {
    // Zero means no failure is set. A path that was never offered does not get here and still
    // answers 404.
    if (archive_failure_ != 0) {
      auto refused = HttpResponse::text("archive refused", archive_failure_);
      refused.headers.emplace_back("Retry-After", "0");  // a 5xx is asked again: at once
      return refused;
    }
    HttpResponse r;
    r.body = archive->second;
    return r;
  }
  const std::string suffix = "/kpm.json";
  // The extra 1 is the leading slash, so a repository name of at least one character is required.
  // For "/tools/kpm.json" the length is 15 and the suffix 9, which leaves 15 - 9 - 1 = 5
  // characters from position 1: "tools".
  if (request.path.size() > suffix.size() + 1 && request.path.ends_with(suffix)) {
    const std::string repo = request.path.substr(1, request.path.size() - suffix.size() - 1);
    if (const auto listing = listings_.find(repo); listing != listings_.end())
      return HttpResponse::json(listing->second.json());
  }
  return HttpResponse::text("not found", 404);
}

}  // namespace test_support
