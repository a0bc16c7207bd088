/*
 * Fetches a repository's listing, saves the repository in the configuration and reads it back as
 * the view to show. The order matters: nothing is saved until the listing has been fetched, and
 * the lock is taken only for the load, change and save inside record(). A second context is built
 * after the save so that the view comes from what was stored. An error up to and including the
 * save means the configuration was not updated by this call, but one during the read-back leaves
 * the new entry in place.
 */
#include "kpm/commands/add_repository.hpp"

#include <algorithm>
#include <mutex>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "kpm-core/config.hpp"
#include "kpm-core/registry_client.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm/context.hpp"
#include "kpm/credentials.hpp"
#include "kpm/parts.hpp"
#include "kpm/prefs.hpp"
#include "logging/logging.hpp"
#include "net/url.hpp"
#include "records/utf8.hpp"

namespace orvane::kpm {

namespace {

constexpr std::string_view log_target = "orvane_launcher::kpm";

using kpm_core::config::Config;
using kpm_core::config::same_url;

// What the save recorded: the header names whose values went into config.json.
using PlainTextNames = std::vector<std::string>;

// Fails with the text of the fetch or of the listing's validation; a cached
// copy stands in for a repository that cannot be reached.
boost::asio::awaitable<std::expected<kpm_core::repo::Listing, std::string>> fetch(kpm_core::Context ctx,
                                                                                  std::string url,
                                                                                  std::vector<HeaderPair> headers) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto client = kpm_core::repo::RepoClient::create(ctx, executor);
  if (!client) co_return std::unexpected(client.error().message());
  // Set on the client after it is created, so the listing is requested from the network whatever
  // mode the client started in.
  client->offline = false;
  const kpm_core::repo::RepoEntry entry{std::move(url), std::move(headers), {}, false};
  auto fetching = kpm_core::repo::fetch_listing(*client, entry);
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return std::unexpected(fetched.error().message());
  co_return std::move(fetched->first);
}

// Under the config lock: the entry (new, or the known one with the new header
// names), the values, the trust, one save.
std::expected<PlainTextNames, std::string> record(ConfigLock config_lock, const kpm_core::Context& ctx,
                                                  const std::string& url, const std::vector<HeaderPair>& headers,
                                                  const kpm_core::repo::ParsedListing& listing, bool approve,
                                                  const SaveConfig& save) {
  // Held from the load to the save, so that no other holder of this lock can change the file in
  // between and have its change overwritten.
  std::lock_guard lock(config_lock);
  // Loaded again here and not taken from the context, which was built before the network wait and
  // may be out of date by now.
  auto config = Config::load(ctx.home);
  if (!config) return std::unexpected(config.error().message());

  records::OrderedMap<std::string> values;
  PlainTextNames plain;
  for (const auto& [name, value] : headers) {
    // When the store takes the value, the config keeps the header name with an empty string as its
    // marker; otherwise the value itself goes in. For a header X-Key with value abc that gives
    // X-Key: "" in the first case and X-Key: "abc" in the second.
    if (store_header_values(url, name, value)) {
      values.insert_or_assign(name, std::string());
      continue;
    }
    LOG_WARN(log_target, "no OS keyring; storing the header value in the KPM home config", {{"header", name}});
    values.insert_or_assign(name, value);
    // A header name may come twice in the request. The map then keeps the last value, and this
    // check keeps the warning from naming the header twice.
    if (std::find(plain.begin(), plain.end(), name) == plain.end()) plain.push_back(name);
  }

  auto& repos = config->repositories;
  // Compared with same_url, the same test the registry check and the read-back use, so all three
  // agree on when two URLs mean one repository.
  auto known = std::find_if(repos.begin(), repos.end(), [&](const auto& r) { return same_url(r.url, url); });
  if (known != repos.end()) {
    // Merges into the known entry: headers that the request does not mention stay, and so do the
    // entry's URL, name and id.
    for (auto& [name, value] : values) known->headers.insert_or_assign(name, std::move(value));
  } else {
    repos.push_back(kpm_core::config::RepoConfig{url, listing.name, listing.id, std::move(values)});
  }
  // Only ever adds trust. With approve false, an approval given earlier is left as it is.
  if (approve) kpm_core::config::Approvals::approve_repository(*config, url);
  // Values already in the credential store stay when this fails: an entry
  // that was there before may rely on them.
  if (auto saved = save(*config, ctx.home); !saved) return std::unexpected(saved.error().message());
  return plain;
}

// Joins X-A and X-B as "X-A, X-B". Testing out for emptiness is enough to place the commas because
// normalise_header_pairs has already dropped empty names.
std::string joined(const PlainTextNames& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

// Turns " X-Key " with " abc " into X-Key with abc and drops a pair whose name is all blanks.
// Empty values and repeated names pass through; record() settles the repeats.
std::vector<HeaderPair> normalise_header_pairs(std::vector<HeaderPair> pairs) {
  std::vector<HeaderPair> out;
  for (auto& [name, value] : pairs) {
    std::string trimmed_name(records::trim_white_space(name));
    if (trimmed_name.empty()) continue;
    out.emplace_back(std::move(trimmed_name), std::string(records::trim_white_space(value)));
  }
  return out;
}

boost::asio::awaitable<std::expected<boundary::kpm::RepositoryView, std::string>> add_repository(
    LauncherParts launcher, std::string url_arg, std::vector<HeaderPair> headers, bool approve, SaveConfig save) {
  const std::string url(records::trim_white_space(url_arg));
  // The test is on the exact lower-case prefix and comes before any context is built, so other
  // schemes and bare host names end here at no cost.
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    co_return std::unexpected(std::string("a repository is an http(s) URL of its listing"));
  }
  auto building = context(launcher, Progress::silent, false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  // Needs the context, since the registry's listing URL comes from there.
  if (same_url(url, built->ctx.registry_listing_url())) {
    co_return std::unexpected(std::string("the Orvane registry is always present"));
  }
  // Done before the fetch so that the request and the saved entry use the same names and values.
  headers = normalise_header_pairs(std::move(headers));

  // The network first: the configuration lock is never held across a wait.
  auto fetching = fetch(built->ctx, url, headers);
  auto listing = co_await std::move(fetching);
  if (!listing) co_return std::unexpected(std::move(listing.error()));

  auto plain = record(launcher.kpm.config_lock, built->ctx, url, headers, *listing->data, approve, save);
  if (!plain) co_return std::unexpected(std::move(plain.error()));
  // Only the host goes into the log, not the full URL. When the URL does not parse there is no
  // host, and the line is logged without it.
  auto parsed = net::url::parse(url);
  const auto host =
      kpm_core::registry::url_host(parsed ? std::optional<net::url::Url>(std::move(*parsed)) : std::nullopt);
  if (host) {
    LOG_INFO(log_target, "kpm repository added", {{"host", *host}, {"approved", approve}});
  } else {
    LOG_INFO(log_target, "kpm repository added", {{"approved", approve}});
  }

  // The first context predates the save, so a fresh one is needed for the new entry to be among
  // its listings.
  auto rebuilding = context(launcher, Progress::silent, false);
  auto fresh = co_await std::move(rebuilding);
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  auto loading = kpm_core::repo::load_listings(fresh->ctx, {});
  auto set = co_await std::move(loading);
  if (!set) co_return std::unexpected(set.error().message());
  auto views = repository_views(fresh->ctx, set->listings);
  auto view = std::find_if(views.begin(), views.end(), [&](const auto& v) { return same_url(v.url, url); });
  if (view == views.end())
    co_return std::unexpected(std::string("the repository was saved but could not be read back"));
  // The warning is attached only now because it belongs to a successful answer: the repository
  // works, but the named header values sit in config.json.
  if (!plain->empty()) {
    view->warning = fmt::format(
        "No OS keyring was available, so the value of {} is stored in plain text in the KPM home config ({}).",
        joined(*plain), kpm_core::config::config_path(fresh->ctx.home).string());
  }
  co_return std::move(*view);
}

boost::asio::awaitable<Reply> kpm_add_repository(Call& call, std::string url, std::vector<TextPair> headers,
                                                 bool approve) {
  std::vector<HeaderPair> pairs;
  pairs.reserve(headers.size());
  for (auto& h : headers) pairs.emplace_back(std::move(h.name), std::move(h.value));
  auto adding = add_repository(launcher_parts(*call.state), std::move(url), std::move(pairs), approve);
  auto view = co_await std::move(adding);
  co_return reply_of(view);
}

}  // namespace orvane::kpm
