/*
 * Downloads and checks a set of package archives at the same time. For each package a job is built
 * with its URL, headers and expected hash and size, and a task is spawned that waits for a slot,
 * downloads, verifies and then posts its result to a shared list. The caller's coroutine waits
 * until every task has posted, then puts the results back into the order of the request. One
 * failed archive fails the whole fetch, but not before the other tasks have ended.
 */
#include "install/install_fetch.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "kpm-core/archive.hpp"
#include "kpm-core/archive_download.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/trust.hpp"
#include "logging/logging.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core::install {

namespace {

using errors::Error;
namespace stdfs = std::filesystem;

constexpr std::string_view log_target = "kpm_core::install";

// Owned by its task. It holds copies of what the check needs, and gathers the warnings that are
// handed on with the result.
struct Job {
  std::size_t index = 0;
  std::string name;
  std::string version;
  std::optional<std::string> signature;
  download::ArchiveDownload request;
  std::vector<std::string> warnings;
};

// Tasks end in any order; the index says which requested package the result belongs to.
struct Finished {
  std::size_t index = 0;
  std::expected<stdfs::path, Error> archive;
  std::vector<std::string> warnings;
};

// What the fetch tasks share. Every task holds it, so nothing dangles while
// a task still runs.
struct Fetches {
  Fetches(net::http::Client c, runtime::Runtime& rt, std::vector<std::string> k)
      : client(std::move(c)), runtime(rt), keys(std::move(k)) {}
  net::http::Client client;
  runtime::Runtime& runtime;
  std::vector<std::string> keys;
  // Every task is spawned at once; this semaphore limits how many download at the same time.
  runtime::Semaphore slots{fetches_in_flight};
  runtime::Semaphore done{0};  // one permit per finished fetch
  std::mutex m;
  std::vector<Finished> finished;  // in finishing order
};

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [present, value] : headers) {
    // HTTP header names ignore case, so `X-Token` and `x-token` are the same header.
    if (base::iequals(present, name)) return true;
  }
  return false;
}

// Signature, then content: the archive as the listing promised it.
std::expected<void, Error> check_archive(const Job& job, const stdfs::path& archive, std::span<const std::string> keys,
                                         std::vector<std::string>& warnings) {
  if (job.signature) {
    auto checked = trust::verify_signature(archive, *job.signature, keys);
    if (!checked) return std::unexpected(std::move(checked.error()));
    if (*checked == trust::SignatureCheck::UnknownKey) {
      LOG_DEBUG(log_target, "signature by an unknown key; ignored", {{"package", job.name}});
    }
  }
  auto inspection = archive::inspect(archive, archive::Expected{job.name, job.version}, false);
  if (!inspection) return std::unexpected(std::move(inspection.error()));
  // Read before into_result, which consumes the inspection.
  for (const auto& issue : inspection->warnings) {
    warnings.push_back(fmt::format("{} {}: {}", job.name, job.version, issue.text()));
  }
  auto verdict = std::move(*inspection).into_result(fmt::format("{} {}", job.name, job.version));
  if (!verdict) return std::unexpected(std::move(verdict.error()));
  return {};
}

// `job` is a plain pointer to the object in fetch_task's frame. It stays valid because fetch_task
// awaits this coroutine to its end.
boost::asio::awaitable<std::expected<stdfs::path, Error>> fetch_one(std::shared_ptr<Fetches> fetches, Job* job) {
  auto downloading = download::download_archive(fetches->client, fetches->runtime, job->request);
  auto archive = co_await std::move(downloading);
  if (!archive) co_return archive;
  if (auto checked = check_archive(*job, *archive, fetches->keys, job->warnings); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  co_return archive;
}

// However the download ends, this must post one result and add one permit, or fetch_archives would
// wait for ever. That is why exceptions are turned into an error result.
boost::asio::awaitable<void> fetch_task(std::shared_ptr<Fetches> fetches, Job job) {
  std::optional<std::expected<stdfs::path, Error>> result;
  try {
    auto waiting = fetches->slots.acquire();
    // Held to the end of the try block, so the slot covers the checking of the archive as well as
    // its download.
    auto slot = co_await std::move(waiting);
    auto fetching = fetch_one(fetches, &job);
    result.emplace(co_await std::move(fetching));
  } catch (const std::exception& e) {
    result.emplace(std::unexpected(Error::message(e.what())));
  }
  {
    std::lock_guard lock(fetches->m);
    fetches->finished.push_back(Finished{job.index, std::move(*result), std::move(job.warnings)});
  }
  // Added after the result is in the list, so whoever holds all the permits finds all the results
  // there.
  fetches->done.add_permits(1);
}

}  // namespace

// The repository's headers come first and win: with `X-Token: a` there and `x-token: b` in the
// offer, only `a` is sent. An offered header with an empty value asks for a stored one, and if
// there is none it is left out with a warning. The package must have both its source and its
// offer.
HeaderList request_headers(const resolver::ResolvedPackage& package, const HeaderList& repository_headers,
                           const config::HeaderLookup* lookup, std::vector<std::string>& warnings) {
  HeaderList headers = repository_headers;
  const std::string& repository = package.source->url;
  for (const auto& [name, value] : package.offer->headers) {
    if (has_header(headers, name)) continue;
    if (!value.empty()) {
      headers.emplace_back(name, value);
      continue;
    }
    // Both a null pointer and an empty function mean that there is no lookup.
    std::optional<std::string> stored = lookup != nullptr && *lookup ? (*lookup)(repository, name) : std::nullopt;
    if (stored) {
      headers.emplace_back(name, std::move(*stored));
    } else {
      warnings.push_back(fmt::format(
          "{} {}: the download wants header {}, which has no value; add it with `kpm repo add {} --header {}:VALUE`",
          package.name, package.version, name, repository, name));
    }
  }
  return headers;
}

boost::asio::awaitable<std::expected<Fetched, Error>> fetch_archives(
    Context context, std::vector<repo::Listing> listings, std::vector<const resolver::ResolvedPackage*> packages,
    stdfs::path folder) {
  // Comes before the runtime test, so an install with nothing to download works without a runtime.
  if (packages.empty()) co_return Fetched{};
  if (context.runtime == nullptr) co_return std::unexpected(Error::message("downloads need the host's runtime"));
  auto executor = co_await boost::asio::this_coro::executor;
  auto client = download::http_client(executor);
  if (!client) co_return std::unexpected(std::move(client.error()));

  // The pointers lead into `listings`, which this coroutine owns. When two listings share a URL,
  // the first one's headers are used.
  records::OrderedMap<const HeaderList*> repository_headers;
  for (const auto& listing : listings) {
    if (repository_headers.find(listing.url) == nullptr)
      repository_headers.insert_or_assign(listing.url, &listing.headers);
  }
  static const HeaderList no_headers;

  auto fetches = std::make_shared<Fetches>(std::move(*client), *context.runtime, context.trusted_keys);
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const resolver::ResolvedPackage& package = *packages[i];
    const repo::PackageSource& source = *package.source;
    const repo::ListingVersion& offer = *package.offer;
    const HeaderList* const* found = repository_headers.find(source.url);

    Job job{i, package.name, package.version, offer.signature, {}, {}};
    job.request.headers =
        request_headers(package, found != nullptr ? **found : no_headers, context.header_lookup.get(), job.warnings);
    job.request.url = offer.url;
    job.request.expected_sha256 = offer.zip_sha256;
    job.request.expected_size = offer.size;
    // Only packages from an official source are given the context's auth.
    if (source.official) job.request.auth = context.auth;
    // The name and version are part of the path, which keeps tasks that run side by side from
    // sharing a file.
    job.request.destination = download::part_path(folder, package.name, package.version);
    job.request.clock = context.clock;
    job.request.cancel = context.cancel;
    if (context.progress) {
      job.request.progress = [progress = context.progress, name = package.name](std::uint64_t done,
                                                                                std::optional<std::uint64_t> total) {
        (*progress)(name, done, total);
      };
      // A notice travels through the progress callback as part of the name, with 0 done and no
      // total.
      job.request.notice = [progress = context.progress, name = package.name](std::string_view notice) {
        (*progress)(fmt::format("{}: {}", name, notice), 0, std::nullopt);
      };
    }
    runtime::spawn_on(executor, fetch_task(fetches, std::move(job)));
  }
  // One permit per package, so this waits for failed fetches too, and no task is still writing
  // into the folder when the function returns.
  auto waiting = fetches->done.acquire(packages.size());
  auto all = co_await std::move(waiting);
  all.forget();

  Fetched out;
  out.archives.resize(packages.size());
  std::lock_guard lock(fetches->m);
  for (auto& finished : fetches->finished) {
    // The error returned is that of the first failure to finish, which need not be the first
    // package. Warnings collected so far are dropped with it.
    if (!finished.archive) co_return std::unexpected(std::move(finished.archive.error()));
    const resolver::ResolvedPackage& package = *packages[finished.index];
    // Stored by index: if packages 0, 1 and 2 finish as 2, 0, 1, the result is still in the order
    // 0, 1, 2.
    out.archives[finished.index] = FetchedArchive{package.name, package.version, std::move(*finished.archive)};
    for (auto& warning : finished.warnings) out.warnings.push_back(std::move(warning));
  }
  co_return out;
}

}  // namespace kpm_core::install
