/*
 * Loads the listings of a context's repositories side by side and merges them into one
 * `ListingSet`. `load_listings` spawns one `fetch_one` per repository; each stores its result in
 * the shared `Load` and adds a permit, and the load goes on once it holds a permit for every
 * fetch. A repository that fails becomes a warning and an unreachable entry, not a failure of the
 * whole load. Offline, with a memo and a runtime at hand, listings come from the memo instead of
 * `fetch_listing`.
 */
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "kpm-core/context.hpp"
#include "kpm-core/listing_memo.hpp"
#include "kpm-core/repo_client.hpp"
#include "runtime/cancel.hpp"
#include "runtime/errors.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"

namespace kpm_core::repo {

namespace {

using errors::Error;
using Fetched = std::expected<std::pair<Listing, std::vector<std::string>>, Error>;

// What the fetches of one load share. Held by every fetch task, so a load
// that is dropped while fetches run leaves nothing dangling.
struct Load {
  // `results` is sized from the member `repositories`, since `r` has been moved from by then. This
  // relies on `repositories` being declared before `results`.
  explicit Load(RepoClient c, std::vector<RepoEntry> r)
      : client(std::move(c)), repositories(std::move(r)), results(repositories.size()) {}
  RepoClient client;
  std::shared_ptr<ListingMemo> memo;    // none: every load reads its files
  runtime::Runtime* runtime = nullptr;  // where the memo's reads run
  std::vector<RepoEntry> repositories;
  std::vector<std::optional<Fetched>> results;  // by repository position
  runtime::Semaphore done{0};                   // one permit per finished fetch
};

// The offline answer of fetch_listing, from the memo: the file is parsed again
// only when it changed, on the blocking pool, so a large listing holds up no
// worker thread.
boost::asio::awaitable<Fetched> from_memo(std::shared_ptr<ListingMemo> memo, runtime::Runtime& rt,
                                          std::filesystem::path file, RepoEntry repository) {
  // The lambda holds its own copies of `memo` and `file`, so it does not depend on this
  // coroutine's frame.
  auto reading = rt.blocking([memo, file] { return memo->read(file); });
  ListingMemo::Read read = co_await std::move(reading);
  // Two layers: an empty `read` means no usable cache file, while an error inside it means the
  // file was read but its listing did not parse.
  if (!read) co_return std::unexpected(Error::message(repository.url + ": offline and no cached listing"));
  if (!*read) co_return std::unexpected(read->error());
  const ListingMemo::Entry& entry = **read;
  std::vector<std::string> warnings;
  warnings.reserve(entry.data->warnings.size() + 1);
  warnings.push_back(fmt::format("{}: offline, using the listing cached {}", repository.url, entry.fetched_at));
  // The parsed data is shared with the memo and other loads, so its warnings are copied.
  for (const auto& w : entry.data->warnings) warnings.push_back(w);
  Listing listing{
      repository.url, repository.headers, repository.missing, repository.official, entry.etag, entry.data, true};
  co_return std::pair{std::move(listing), std::move(warnings)};
}

boost::asio::awaitable<Fetched> fetch_or_recall(std::shared_ptr<Load> load, std::size_t index) {
  const RepoEntry& repository = load->repositories[index];
  // Without a memo or runtime, an offline load still works: `fetch_listing` reads the cache file
  // itself.
  if (load->client.offline && load->memo && load->runtime != nullptr) {
    auto recalling = from_memo(load->memo, *load->runtime, cache_path(load->client, repository.url), repository);
    co_return co_await std::move(recalling);
  }
  auto fetching = fetch_listing(load->client, repository);
  co_return co_await std::move(fetching);
}

// Runs one fetch and always turns cancellation into a stored error, so that the permit is still
// added and the waiting load is not left hanging.
boost::asio::awaitable<void> fetch_one(std::shared_ptr<Load> load, std::size_t index, runtime::CancelToken token) {
  std::optional<Fetched> result;
  try {
    auto fetching = fetch_or_recall(load, index);
    auto run = runtime::cancellable(std::move(token), std::move(fetching));
    result = co_await std::move(run);
  } catch (const runtime::Cancelled&) {
    result = std::unexpected(Error::message("the load was cancelled"));
  }
  // Stored before the permit is added: the load reads `results` without a lock, relying on the
  // permits. Each task writes only its own index.
  load->results[index] = std::move(result);
  load->done.add_permits(1);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

boost::asio::awaitable<std::expected<ListingSet, Error>> load_listings(Context context,
                                                                       std::vector<std::string> extra_urls,
                                                                       runtime::CancelToken token) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto client = RepoClient::create(context, executor);
  if (!client) co_return std::unexpected(std::move(client.error()));
  client->offline = context.offline;
  auto load = std::make_shared<Load>(std::move(*client), context.repositories(extra_urls));
  load->memo = context.listing_memo;
  load->runtime = context.runtime;

  const std::size_t count = load->repositories.size();
  for (std::size_t i = 0; i < count; ++i) {
    runtime::spawn_on(executor, fetch_one(load, i, token.child()));
  }
  if (count > 0) {
    // Waits for all fetches at once: with three repositories, it resumes after the third permit,
    // in whatever order they finish.
    auto waiting = load->done.acquire(count);
    auto all = co_await std::move(waiting);
    all.forget();
  }
  // Checked before the results are merged, so a cancelled load throws instead of returning a set
  // that reports its repositories as unavailable.
  token.throw_if_cancelled();

  // Merged by repository position, so the order of listings and warnings does not depend on which
  // fetch finished first.
  ListingSet set;
  for (std::size_t i = 0; i < count; ++i) {
    const RepoEntry& repository = load->repositories[i];
    auto& result = *load->results[i];
    if (result) {
      set.listings.push_back(std::move(result->first));
      for (auto& w : result->second) set.warnings.push_back(std::move(w));
    } else {
      set.unreachable.push_back(fmt::format("{}: unavailable: {}", repository.url, result.error().message()));
      set.warnings.push_back(set.unreachable.back());
    }
    // Told for reachable and unreachable repositories alike, as a missing header may be why one
    // failed.
    if (!repository.missing.empty()) {
      set.warnings.push_back(
          fmt::format("{}: no value for header {}; add it with `kpm repo add {} --header NAME:VALUE`", repository.url,
                      joined(repository.missing), repository.url));
    }
  }
  if (load->runtime != nullptr) {
    // A large index takes a while: keep it off the worker threads too.
    auto building = load->runtime->blocking([&set] { return ListingSet::build(set.listings); });
    // The build reads `set` by reference from another thread, so it must finish before `set` is
    // changed or returned.
    set.index = co_await std::move(building);
  } else {
    set.index = ListingSet::build(set.listings);
  }
  co_return set;
}

// Takes the token from the context and turns the `Cancelled` thrown by the other overload into an
// error value, so callers need not catch it.
boost::asio::awaitable<std::expected<ListingSet, Error>> load_listings(Context context,
                                                                       std::vector<std::string> extra_urls) {
  // Copied out first because the context is moved into the same call that takes the token.
  const runtime::CancelToken cancel = context.cancel;
  std::optional<std::expected<ListingSet, Error>> loaded;
  try {
    auto loading = load_listings(std::move(context), std::move(extra_urls), cancel);
    loaded = co_await std::move(loading);
  } catch (const runtime::Cancelled&) {
    loaded = std::unexpected(Error::message(std::string(errors::job_cancelled)));
  }
  co_return std::move(*loaded);
}

}  // namespace kpm_core::repo
