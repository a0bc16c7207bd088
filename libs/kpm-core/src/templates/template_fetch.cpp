/*
 * Turns one requested template package into an archive on disk through a fixed chain: load the
 * listings, resolve a single request against them, pass the approval gate, download, and check the
 * signature if the offer carries one. The offer and source picked by the resolver feed the later
 * steps: the approval candidate, the URL, hash and size to download, and the headers. A failure at
 * a step ends the coroutine with its error, while warnings gather in the result and reach the
 * caller only on success.
 */
#include "templates/template_fetch.hpp"

#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "kpm-core/archive_download.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm-core/resolver.hpp"
#include "kpm-core/trust.hpp"

namespace kpm_core::templates {

namespace {

using errors::Error;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The headers of the context's first repository whose URL is exactly the
// offering listing's.
Headers headers_for(const Context& context, const std::string& listing_url) {
  for (auto& entry : context.repositories()) {
    // The comparison is plain string equality, so a URL that differs by as little as a trailing
    // slash does not match.
    if (entry.url == listing_url) return std::move(entry.headers);
  }
  // No match is not an error: the download then goes out without extra headers.
  return {};
}

}  // namespace

boost::asio::awaitable<std::expected<FetchedPackage, Error>> fetch_package(Context context,
                                                                           TemplateSource::Package package,
                                                                           std::filesystem::path folder, bool approve) {
  FetchedPackage out;
  auto loading = repo::load_listings(context, {});
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  out.warnings = std::move(loaded->warnings);

  // Only the template package's own choice matters; its dependencies are
  // the new project's business.
  const std::vector<std::pair<std::string, std::string>> requests{{package.name, package.version.value_or("*")}};
  const resolver::Lock no_lock;
  auto resolved = resolver::resolve(loaded->index, requests, no_lock, resolver::ResolveOptions{});
  if (!resolved)
    co_return std::unexpected(resolver::naming_unreachable(std::move(resolved.error()), loaded->unreachable));
  const resolver::ResolvedPackage* chosen = resolved->packages.find(package.name);
  // These checks must come before the two dereferences below. The references are still used after
  // the later awaits, so `loaded` and `resolved` have to stay untouched until the end.
  if (chosen == nullptr || !chosen->offer || !chosen->source) {
    co_return std::unexpected(Error(Error::Resolve{fmt::format("{} was not chosen by the resolver", package.name)}));
  }
  const repo::ListingVersion& offer = *chosen->offer;
  const repo::PackageSource& source = *chosen->source;

  // The gate stands before any download, so a refused package costs no transfer unless `approve`
  // is set.
  auto refusal =
      trust::require_approved(trust::Candidate::of(source, offer, context.trusted_keys), context.config.approvals);
  if (refusal) {
    if (!approve) co_return std::unexpected(Error(std::move(*refusal)));
    out.warnings.push_back(fmt::format("laying down {} template {} from {} without approval",
                                       errors::as_str(refusal->level), package.name, refusal->source));
  }
  out.identity = archive::Expected{package.name, chosen->version};

  if (context.runtime == nullptr) {
    co_return std::unexpected(Error::message("downloading a template package needs the host's runtime"));
  }
  auto executor = co_await boost::asio::this_coro::executor;
  auto client = download::http_client(executor);
  if (!client) co_return std::unexpected(std::move(client.error()));
  // The context's auth goes along only for an official source; any other source gets null.
  download::ArchiveDownload request{offer.url,
                                    offer.zip_sha256,
                                    offer.size,
                                    headers_for(context, source.url),
                                    source.official ? context.auth : nullptr,
                                    folder / (package.name + ".zip"),
                                    {},
                                    context.clock};
  request.cancel = context.cancel;
  if (context.progress) {
    request.notice = [progress = context.progress, name = package.name](std::string_view notice) {
      (*progress)(fmt::format("{}: {}", name, notice), 0, std::nullopt);
    };
  }
  // The request is a named local because it has to live in the coroutine frame until the download
  // has finished.
  auto downloading = download::download_archive(*client, *context.runtime, request);
  auto downloaded = co_await std::move(downloading);
  if (!downloaded) co_return std::unexpected(std::move(downloaded.error()));
  out.archive = std::move(*downloaded);

  // A signature by a key we do not hold is no failure.
  if (offer.signature) {
    // Reads the archive from disk, so it must come after the download has set `out.archive`.
    auto checked = trust::verify_signature(out.archive, *offer.signature, context.trusted_keys);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
  }
  co_return out;
}

}  // namespace kpm_core::templates
