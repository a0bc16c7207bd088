/*
 * Picks one version of each package a project needs, directly or through other packages, from an
 * index of repository offers. `resolve` turns the project's texts into ranges, then either follows
 * the lock exactly through `resolve_frozen` or repeats whole passes until two in a row agree.
 * Within a pass a queue of names feeds `pick_candidate`, and the requests gathered in one pass
 * narrow the choices of the next, so ranges discovered late still count. Both paths end in
 * `check_unity`, which can add warnings or fail the result. The closing functions turn a settled
 * resolution into lock entries and a name-to-version map.
 */
#include "kpm-core/resolver.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include <fmt/format.h>

#include "kpm-core/manifest.hpp"

namespace kpm_core::resolver {

using errors::Error;
using repo::Offer;
using OfferedBy = std::vector<std::pair<std::string, std::vector<std::string>>>;

namespace {

// The most passes a resolution may take before it counts as unsettled.
constexpr int pass_limit = 32;

std::unexpected<Error> resolve_error(std::string text) {
  return std::unexpected(Error(Error::Resolve{std::move(text)}));
}

// A failure that holds only for the listings that loaded.
std::unexpected<Error> not_offered_error(std::string text) {
  // The `true` sets the flag that `naming_unreachable` tests before it appends its warnings to the
  // text.
  return std::unexpected(Error(Error::Resolve{std::move(text), true}));
}

std::string asks_text(std::span<const RangeRequest> requirements) {
  std::string out;
  for (const auto& r : requirements) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{} asks for `{}`", requester_fmt(r.requester), r.range.text());
  }
  return out;
}

// An empty list is satisfied by any version. `prerelease` goes unchanged to every range check;
// callers testing a version that was already chosen or locked pass true.
bool satisfies_all(std::span<const RangeRequest> requirements, const semver::Version& version, bool prerelease) {
  for (const auto& r : requirements)
    if (!r.range.satisfies(version, prerelease)) return false;
  return true;
}

template <class Strings>
std::string join(const Strings& items, std::string_view sep) {
  std::string out;
  // A flag, not a test of `out`, so an empty first item is still followed by the separator.
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += item;
  }
  return out;
}

// Drops repeated lines, keeping the first of each.
void dedupe_warnings(std::vector<std::string>& warnings) {
  // Repeats do occur: when two repositories offer the same too-new version, `warn_skipped_newer`
  // writes the same line for each.
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  out.reserve(warnings.size());
  for (auto& w : warnings) {
    // The set takes its own copy first, so moving `w` out afterwards leaves the set's key intact.
    if (seen.insert(w).second) out.push_back(std::move(w));
  }
  warnings = std::move(out);
}

// Drops every entry whose name is that of the entry before it.
void dedupe_offered_by(OfferedBy& offered_by) {
  // Comparing neighbours is enough: `pick_candidate` adds at most one entry per call, and the
  // second try for a name in `resolve` comes right after its first.
  OfferedBy out;
  for (auto& entry : offered_by) {
    if (!out.empty() && out.back().first == entry.first) continue;
    out.push_back(std::move(entry));
  }
  offered_by = std::move(out);
}

// Turns the project's own name and range pairs into requests without a requester, which is how the
// project is told apart from a package later on. The first text that is not a range ends the whole
// conversion.
std::expected<std::vector<RangeRequest>, Error> project_requests(
    std::span<const std::pair<std::string, std::string>> requests) {
  std::vector<RangeRequest> out;
  out.reserve(requests.size());
  for (const auto& [name, text] : requests) {
    auto range = semver::parse_range(text);
    if (!range)
      return resolve_error(fmt::format("the project asks for {} `{}`, which is not a semver range", name, text));
    out.push_back(RangeRequest{name, std::move(*range), std::nullopt});
  }
  return out;
}

// Parses a range found in a package's manifest. The error names the package that wrote it, since
// the project's author may not have asked for that package directly.
std::expected<semver::Range, Error> dependency_range(const Requester& requester, std::string_view dependency,
                                                     std::string_view text) {
  auto range = semver::parse_range(text);
  if (!range) {
    return resolve_error(
        fmt::format("{} depends on {} `{}`, which is not a semver range", requester_fmt(requester), dependency, text));
  }
  return std::move(*range);
}

// Leaves the dependency map empty; both resolution paths fill it from the manifest afterwards.
ResolvedPackage make_resolved(std::string_view name, const Offer& offer) {
  return ResolvedPackage{std::string(name), offer.version->version_text(), offer.version->version, {}, offer.version,
                         offer.source};
}

// Walks the dependency graph breadth first and takes each version from the lock, so nothing is
// chosen here. A package missing from the lock, a pin that no repository offers, or a range that
// rejects its pin ends the walk with an error. Lock entries that no request reaches are left out
// of the result.
std::expected<Resolution, Error> resolve_frozen(const repo::ListingSet::Index& index,
                                                std::span<const RangeRequest> requests, const LockIndex& lock,
                                                const ResolveOptions& options) {
  std::deque<RangeRequest> queue;
  for (auto& r : clone_requests(requests)) queue.push_back(std::move(r));
  Resolution result;
  while (!queue.empty()) {
    RangeRequest request = std::move(queue.front());
    queue.pop_front();
    const auto locked_it = lock.find(request.name);
    if (locked_it == lock.end()) {
      return resolve_error(fmt::format("{} ({} asks for `{}`) is not in the lock; run `kpm resolve` without --frozen",
                                       request.name, requester_fmt(request.requester), request.range.text()));
    }
    const project::LockedPackage& locked = *locked_it->second;
    // Serves both range checks below: for a package met again and for one met the first time.
    auto pins_failure = [&](std::string_view version) {
      return resolve_error(fmt::format("the lock pins {} {} but {} asks for `{}`", request.name, version,
                                       requester_fmt(request.requester), request.range.text()));
    };
    // A package asked for more than once is built only once, but each further range is still
    // checked against it. The `continue` also ends dependency cycles, because its dependencies are
    // not queued again.
    if (const auto* chosen = result.packages.find(request.name)) {
      if (!request.range.satisfies(chosen->parsed, true)) return pins_failure(chosen->version);
      continue;
    }
    const Offer* offer = nullptr;
    // A lock entry without a repository stands for the official one, as `to_locked_entry` writes
    // it. An official offer of the exact version text is therefore looked for first.
    if (!locked.repository) {
      for (const auto& candidate : index.offers_of(request.name)) {
        if (candidate.source->official && candidate.version->version_text() == locked.version) {
          offer = &candidate;
          break;
        }
      }
      // With no official offer of that version, an offer from another repository is accepted.
      if (offer == nullptr) offer = index.find_offered(request.name, locked.version);
    } else {
      offer = index.find_offered(request.name, locked.version, std::string_view(*locked.repository));
    }
    if (offer == nullptr) {
      return not_offered_error(
          fmt::format("{} {} is locked but no repository offers it", request.name, locked.version));
    }
    // Prereleases are allowed in this check because the version comes from the lock and was not
    // freely picked.
    if (!request.range.satisfies(offer->version->version, true)) return pins_failure(offer->version->version_text());
    if (repo::is_yanked(*offer->version)) {
      result.warnings.push_back(fmt::format("{} {} is yanked; it stays because the lock pins it", request.name,
                                            offer->version->version_text()));
    }
    ResolvedPackage package = make_resolved(request.name, *offer);
    // Copied out now, since `package` is moved into the result below while the queued requests
    // still need to name it as their requester.
    const Requester self{package.name, package.version};
    for (const auto& [dependency, text] : offer->version->manifest.kpm_dependencies) {
      auto range = dependency_range(self, dependency, text);
      if (!range) return std::unexpected(std::move(range.error()));
      // A dependency without a lock entry gets an empty version here, but that never reaches a
      // caller: its request is queued just below, and the lock lookup then fails the whole
      // resolution.
      const auto dep_lock = lock.find(dependency);
      package.dependencies.insert_or_assign(dependency,
                                            dep_lock == lock.end() ? std::string() : dep_lock->second->version);
      queue.push_back(RangeRequest{dependency, std::move(*range), self});
    }
    result.packages.insert(std::move(package));
  }
  dedupe_warnings(result.warnings);
  if (auto checked = check_unity(result, options); !checked) return std::unexpected(std::move(checked.error()));
  return result;
}

using RequestMap = std::unordered_map<std::string, std::vector<RangeRequest>, repo::TextHash, std::equal_to<>>;

// The outcome of one full walk: the packages picked, and every request made during the walk,
// grouped by the package asked for. The next pass reads both.
struct Pass {
  ResolvedPackages chosen;
  RequestMap requests;
};

// Equal sizes plus every earlier package found again mean the same set of names. The source URL is
// compared too, so the same version coming from a different repository counts as a change.
bool stable_against(const Pass& previous, const Pass& current) {
  if (previous.chosen.size() != current.chosen.size()) return false;
  for (const auto& before : previous.chosen) {
    const auto* now = current.chosen.find(before.name);
    if (now == nullptr || now->version != before.version || now->source->url != before.source->url) return false;
  }
  return true;
}

// Checks each choice against all requests of its pass. This can fail because a package is picked
// when its name is first taken from the queue, while later packages may still add ranges for it.
bool consistent(const Pass& pass) {
  for (const auto& package : pass.chosen) {
    auto it = pass.requests.find(std::string_view(package.name));
    if (it == pass.requests.end()) continue;
    if (!satisfies_all(it->second, package.parsed, true)) return false;
  }
  return true;
}

}  // namespace

// No requester means the project itself; otherwise the result reads like "foo 1.2.0".
std::string requester_fmt(const std::optional<Requester>& requester) {
  if (!requester) return "the project";
  return fmt::format("{} {}", requester->name, requester->version);
}

std::vector<RangeRequest> clone_requests(std::span<const RangeRequest> requests) {
  return std::vector<RangeRequest>(requests.begin(), requests.end());
}

const ResolvedPackage* ResolvedPackages::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &items_[it->second];
}

ResolvedPackage* ResolvedPackages::find(std::string_view name) {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &items_[it->second];
}

// Keeps `items_` and `index_` in step. A known name is replaced in its old position, so the index
// stays right and the order of first insertion is kept.
ResolvedPackage& ResolvedPackages::insert(ResolvedPackage package) {
  if (auto* existing = find(package.name)) {
    *existing = std::move(package);
    return *existing;
  }
  // The position must be recorded before the push: `items_.size()` is the slot the package is
  // about to take, and its name is gone once it has been moved.
  index_.emplace(package.name, items_.size());
  items_.push_back(std::move(package));
  return items_.back();
}

// The values point into `lock`, so the lock must outlive the index and stay unchanged while it is
// used.
LockIndex index_lock(const Lock& lock) {
  LockIndex out;
  out.reserve(lock.size());
  for (const auto& [name, entry] : lock) out.insert_or_assign(std::string_view(name), &entry);
  return out;
}

namespace {

using OfferList = std::vector<const Offer*>;

// Between two offers of one version: the official repository's, then the
// one listed first.
bool from_preferred_source(const Offer& a, const Offer& b) {
  // For one version, an official offer at index 2 beats an unofficial one at index 0; between two
  // unofficial offers, index 0 beats index 1. An offer is not preferred to itself.
  const bool a_official = a.source->official;
  const bool b_official = b.source->official;
  return (a_official && !b_official) || (a_official == b_official && a.source_index < b.source_index);
}

// Which offers may be chosen: a locked package stays with its repository
// when that repository still offers it. A free choice among several
// repositories is noted in offered_by.
OfferList eligible_offers(std::span<const Offer> offers,
                          std::span<const std::shared_ptr<const repo::PackageSource>> sources,
                          const project::LockedPackage* locked, std::string_view name, OfferedBy& offered_by) {
  // Holds pointers into `offers`, so it is valid only as long as that storage is.
  OfferList candidates;
  candidates.reserve(offers.size());
  auto only = [&](auto&& keep) {
    for (const auto& offer : offers)
      if (keep(offer)) candidates.push_back(&offer);
  };
  const bool official_offers =
      std::any_of(sources.begin(), sources.end(), [](const auto& source) { return source->official; });
  const bool locked_repository_offers =
      locked && locked->repository && std::any_of(sources.begin(), sources.end(), [&](const auto& source) {
        return source->url == *locked->repository;
      });
  // A lock entry without a repository stays with the official one. If the official repository is
  // no longer among the sources, or a recorded URL is not, the last branch opens the choice to
  // every offer.
  if (locked && !locked->repository && official_offers) {
    only([](const Offer& offer) { return offer.source->official; });
  } else if (locked_repository_offers) {
    only([&](const Offer& offer) { return offer.source->url == *locked->repository; });
  } else {
    only([](const Offer&) { return true; });
    // With a single source there was no choice to report. Otherwise all source URLs are noted, not
    // just the one that wins.
    if (sources.size() > 1) {
      std::vector<std::string> urls;
      urls.reserve(sources.size());
      for (const auto& source : sources) urls.push_back(source->url);
      offered_by.emplace_back(std::string(name), std::move(urls));
    }
  }
  return candidates;
}

// The locked version, when the lock mode keeps it and it still satisfies
// every range (prereleases included: the lock chose it).
const Offer* kept_locked_offer(const OfferList& candidates, std::span<const RangeRequest> requirements,
                               const project::LockedPackage* locked, std::string_view name,
                               const ResolveOptions& options, std::vector<std::string>& warnings) {
  const LockMode& mode = options.lock_mode;
  // In `UpgradeSome` mode only the listed names are released from the lock; the rest are treated
  // as in `Keep`.
  const bool keep_locked =
      locked && (mode.kind == LockMode::Keep || (mode.kind == LockMode::UpgradeSome && !mode.names.contains(name)));
  if (!keep_locked) return nullptr;
  const Offer* pinned = nullptr;
  for (const Offer* c : candidates) {
    // The version texts must match exactly. Several repositories may offer the same one, and then
    // the preferred source decides.
    if (c->version->version_text() != locked->version) continue;
    if (pinned == nullptr || from_preferred_source(*c, *pinned)) pinned = c;
  }
  // A null result is not an error: the caller goes on to search for the newest version, so a pin
  // that a changed range rules out is replaced.
  if (pinned == nullptr || !satisfies_all(requirements, pinned->version->version, true)) return nullptr;
  if (repo::is_yanked(*pinned->version)) {
    const auto& reason = pinned->version->yanked_reason;
    warnings.push_back(fmt::format("{} {} is yanked{}; it stays because the lock pins it", name, locked->version,
                                   reason ? fmt::format(" ({})", *reason) : std::string()));
  }
  return pinned;
}

struct Newest {
  const Offer* offer = nullptr;
  std::vector<std::string_view> too_new;  // versions that satisfy but need a newer kpm-core
};

// The newest version that is not yanked, satisfies every range and this
// kpm-core can install.
Newest newest_satisfying(const OfferList& candidates, std::span<const RangeRequest> requirements, bool prerelease) {
  // Filters run in a fixed order: yanked, then ranges, then the kpm-core requirement. Thus
  // `too_new` holds only versions that would otherwise have been eligible, which is what the
  // warning and the error text rely on.
  Newest out;
  for (const Offer* c : candidates) {
    const repo::ListingVersion& version = *c->version;
    if (repo::is_yanked(version)) continue;
    if (!satisfies_all(requirements, version.version, prerelease)) continue;
    if (!manifest::min_kpm_satisfied(version.manifest)) {
      out.too_new.push_back(version.version_text());
      continue;
    }
    if (out.offer == nullptr) {
      out.offer = c;
      continue;
    }
    const auto order = version.version <=> out.offer->version->version;
    // Equal versions from different repositories fall to the preferred source, so the result does
    // not depend on the order of the candidates.
    if (order > 0 || (order == 0 && from_preferred_source(*c, *out.offer))) out.offer = c;
  }
  return out;
}

// Needs `newest.offer` to be set; `pick_candidate` returns an error first when it is not.
void warn_skipped_newer(const Newest& newest, std::string_view name, std::vector<std::string>& warnings) {
  const semver::Version& chosen = newest.offer->version->version;
  for (std::string_view text : newest.too_new) {
    auto parsed = semver::parse_version(text);
    // Only versions above the chosen one are worth a warning. With 1.2.0 chosen and 1.1.0 and
    // 1.4.0 both too new, just 1.4.0 is named.
    if (parsed && *parsed > chosen) {
      warnings.push_back(
          fmt::format("{} {} needs a newer kpm-core than {}; using {}", name, text, kpm_version, chosen.text()));
    }
  }
}

// Lists every eligible offer, yanked and too-new ones included, so the reader can compare the
// ranges with what exists.
std::unexpected<Error> no_satisfying_version(const OfferList& candidates, const Newest& newest, std::string_view name,
                                             std::span<const RangeRequest> requirements) {
  std::vector<const semver::Version*> offered;
  offered.reserve(candidates.size());
  for (const Offer* c : candidates) offered.push_back(&c->version->version);
  // Sorting puts equal versions from several repositories side by side, which lets the loop below
  // drop repeats by looking only at the last text.
  std::sort(offered.begin(), offered.end(), [](const auto* a, const auto* b) { return *a < *b; });
  std::vector<std::string_view> texts;
  for (const auto* v : offered)
    if (texts.empty() || texts.back() != v->text()) texts.push_back(v->text());
  const auto& too_new = newest.too_new;
  return resolve_error(fmt::format(
      "no version of {} satisfies every range: {}. Offered: {}{}", name, asks_text(requirements), join(texts, ", "),
      too_new.empty() ? std::string() : fmt::format(" ({} need a newer kpm)", join(too_new, ", "))));
}

}  // namespace

// Decides in three steps: narrow the offers by repository, keep the locked version if the mode and
// ranges permit, otherwise take the newest that fits. Warnings are added only when a version is
// returned, but `offered_by` may gain an entry even when the call fails.
std::expected<Offer, Error> pick_candidate(const repo::ListingSet::Index& index, std::string_view name,
                                           std::span<const RangeRequest> requirements, const LockIndex& lock,
                                           const ResolveOptions& options, std::vector<std::string>& warnings,
                                           OfferedBy& offered_by) {
  const std::span<const Offer> offers = index.offers_of(name);
  if (offers.empty()) {
    return not_offered_error(fmt::format("{} is not offered by any repository ({})", name, asks_text(requirements)));
  }
  const auto locked_it = lock.find(name);
  const project::LockedPackage* locked = locked_it == lock.end() ? nullptr : locked_it->second;
  const OfferList candidates = eligible_offers(offers, index.sources_of(name), locked, name, offered_by);
  if (const Offer* kept = kept_locked_offer(candidates, requirements, locked, name, options, warnings)) return *kept;

  // Prereleases can be admitted for all packages or by name. This affects only a free choice; a
  // kept lock version is tested with prereleases allowed.
  const bool prerelease =
      options.prerelease || (!options.prerelease_names.empty() && options.prerelease_names.contains(name));
  const Newest newest = newest_satisfying(candidates, requirements, prerelease);
  if (newest.offer == nullptr) return no_satisfying_version(candidates, newest, name, requirements);
  warn_skipped_newer(newest, name, warnings);
  return *newest.offer;
}

// Runs three checks on a finished set of packages: the Unity version, the client version and
// clashing UPM pins. Problems are collected, not returned at the first one, so a single error
// lists them all. A client mismatch is only a warning.
std::expected<void, Error> check_unity(Resolution& resolution, const ResolveOptions& options) {
  std::vector<std::string> problems;
  if (options.unity) {
    for (const auto& package : resolution.packages) {
      const auto& manifest = package.offer->manifest;
      if (!manifest.unity) continue;
      auto required = semver::UnityVersion::parse(*manifest.unity);
      // A Unity text that cannot be parsed puts no demand on the project.
      if (!required) continue;
      std::optional<std::string_view> release;
      if (manifest.unity_release) release = *manifest.unity_release;
      if (options.unity->satisfies(*required, release)) continue;
      // The manifest keeps the release apart from the version: "2021.3" with release "5f1" is
      // shown as 2021.3.5f1.
      std::string shown = required->to_string();
      if (manifest.unity_release) shown += "." + *manifest.unity_release;
      std::string text = fmt::format("{} {} needs Unity {} or later; the project uses {}", package.name,
                                     package.version, shown, options.unity->to_string());
      if (options.allow_unity_mismatch) {
        resolution.warnings.push_back(std::move(text));
      } else {
        problems.push_back(std::move(text));
      }
    }
  }
  if (options.client_version) {
    for (const auto& package : resolution.packages) {
      const auto& manifest = package.offer->manifest;
      if (!manifest.tolmek_version) continue;
      auto range = semver::parse_range(*manifest.tolmek_version);
      // A range that cannot be parsed is passed over in the same way as one the client meets.
      if (!range || range->satisfies(*options.client_version, true)) continue;
      resolution.warnings.push_back(fmt::format("{} {} is built for Tolmek `{}`; this client is {}", package.name,
                                                package.version, range->text(), options.client_version->text()));
    }
  }
  for (const auto& package : resolution.packages) {
    for (const auto& [dependency, pin] : package.offer->manifest.dependencies) {
      // Only pins on packages that are themselves part of this resolution clash; other UPM
      // dependencies are ignored.
      if (!resolution.packages.contains(dependency)) continue;
      problems.push_back(fmt::format(
          "{} {} pins {} as a UPM dependency, but KPM installs {} as an embedded package; the embedded package wins "
          "and the pin cannot be honoured",
          package.name, package.version, dependency, dependency));
    }
  }
  if (problems.empty()) return {};
  // The hint is added by searching for words of the message built above, so a change to that
  // wording must be made here too. Unity mismatches that were turned into warnings are not in
  // `problems` and bring no hint.
  const bool unity_problem =
      std::any_of(problems.begin(), problems.end(), [](const auto& p) { return p.find("needs Unity") != p.npos; });
  std::string text = join(problems, "\n");
  if (unity_problem) text += "\n(--allow-unity-mismatch turns the Unity check into a warning)";
  return resolve_error(std::move(text));
}

// Adds the given warnings only to errors flagged as not offered, because a repository that failed
// to load might have held the package. Other errors come back unchanged.
Error naming_unreachable(Error error, std::span<const std::string> unreachable) {
  auto* resolve = std::get_if<Error::Resolve>(&error.value());
  if (resolve == nullptr || !resolve->not_offered) return error;
  for (const auto& warning : unreachable) resolve->text += "; " + warning;
  return error;
}

// Reduces the manifest's requests to name and range text, in their order, and hands them to the
// overload below.
std::expected<Resolution, Error> resolve(const repo::ListingSet::Index& index,
                                         const records::OrderedMap<project::DependencyRequest>& requests,
                                         const Lock& lock, const ResolveOptions& options) {
  std::vector<std::pair<std::string, std::string>> plain;
  plain.reserve(requests.size());
  for (const auto& [name, request] : requests) plain.emplace_back(name, request.version);
  return resolve(index, plain, lock, options);
}

// Each pass starts afresh but remembers what packages asked for in the one before. Say the project
// asks for C `^1.0.0` and A, and A asks for C `~1.1.0`. Pass 1 picks C 1.3.0 before A's range is
// known, which is inconsistent. Pass 2 carries A's range over and picks C 1.1.x, but differs from
// pass 1. Pass 3 repeats pass 2, and the result is returned.
std::expected<Resolution, Error> resolve(const repo::ListingSet::Index& index,
                                         std::span<const std::pair<std::string, std::string>> requests,
                                         const Lock& lock, const ResolveOptions& options) {
  auto prepared = project_requests(requests);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const LockIndex locked = index_lock(lock);
  if (options.lock_mode.kind == LockMode::Frozen) return resolve_frozen(index, *prepared, locked, options);

  std::optional<Pass> previous;
  for (int pass_number = 1; pass_number <= pass_limit; ++pass_number) {
    Pass pass;
    // Created anew in each pass, so the caller sees only the messages of the pass that settled and
    // none from abandoned choices.
    std::vector<std::string> warnings;
    OfferedBy offered_by;
    std::deque<std::string> queue;
    for (const auto& request : *prepared) {
      // A request is recorded before its name is queued, here and for dependencies below. The
      // lookup in the loop dereferences its result unchecked and depends on that order.
      pass.requests[request.name].push_back(request);
      queue.push_back(request.name);
    }
    while (!queue.empty()) {
      const std::string name = std::move(queue.front());
      queue.pop_front();
      // A name is queued once per request but picked once per pass; this also stops dependency
      // cycles.
      if (pass.chosen.contains(name)) continue;

      // What this pass knows, then what packages asked for in the pass before.
      std::vector<RangeRequest> requirements = pass.requests.find(std::string_view(name))->second;
      // Requests of this pass come first and older ones are appended after them, so this count can
      // cut the list back to the current ones.
      const std::size_t known_now = requirements.size();
      if (previous) {
        if (auto it = previous->requests.find(std::string_view(name)); it != previous->requests.end()) {
          for (const auto& earlier : it->second) {
            // The project's own requests are entered again at the start of each pass, so carrying
            // them over would only repeat them.
            if (!earlier.requester) continue;
            // When the same requester, name and version alike, has already asked in this pass, the
            // current request stands and the old one is dropped.
            const bool held = std::any_of(requirements.begin(), requirements.end(),
                                          [&](const RangeRequest& r) { return r.requester == earlier.requester; });
            if (!held) requirements.push_back(earlier);
          }
        }
      }
      auto picked = pick_candidate(index, name, requirements, locked, options, warnings, offered_by);
      // Carried-over ranges may come from package versions that this pass no longer picks, so they
      // must not make it fail. The second try uses only current requests, and if that fails too,
      // the error names just those.
      if (!picked && known_now < requirements.size()) {
        picked = pick_candidate(index, name, std::span(requirements).first(known_now), locked, options, warnings,
                                offered_by);
      }
      if (!picked) return std::unexpected(std::move(picked.error()));

      ResolvedPackage package = make_resolved(name, *picked);
      const Requester self{package.name, package.version};
      for (const auto& [dependency, text] : picked->version->manifest.kpm_dependencies) {
        auto range = dependency_range(self, dependency, text);
        if (!range) return std::unexpected(std::move(range.error()));
        // The range is stored even if the dependency was already picked in this pass; `consistent`
        // then finds the conflict and the next pass takes the range into account.
        pass.requests[dependency].push_back(RangeRequest{dependency, std::move(*range), self});
        package.dependencies.insert_or_assign(dependency, std::string());
        queue.push_back(dependency);
      }
      pass.chosen.insert(std::move(package));
    }
    // Every dependency was queued, so every one has been chosen.
    for (std::size_t i = 0; i < pass.chosen.size(); ++i) {
      auto* package = pass.chosen.find(pass.chosen[i].name);
      // The versions were left blank above because a dependency is often picked only after the
      // package that asks for it.
      for (auto& [dependency, version] : package->dependencies) {
        if (const auto* chosen = pass.chosen.find(dependency)) version = chosen->version;
      }
    }
    dedupe_warnings(warnings);
    dedupe_offered_by(offered_by);

    // Both conditions are needed: the choices must meet every range of their own pass and equal
    // those of the pass before. As the first pass has no predecessor, at least two passes run.
    if (consistent(pass) && previous && stable_against(*previous, pass)) {
      Resolution result{std::move(pass.chosen), std::move(warnings), std::move(offered_by)};
      if (auto checked = check_unity(result, options); !checked) return std::unexpected(std::move(checked.error()));
      return result;
    }
    previous = std::move(pass);
  }
  // Reached when `pass_limit` passes went by without a stable result, for instance when two
  // packages keep switching each other's versions.
  return resolve_error("dependency resolution did not settle; the ranges may pull versions back and forth");
}

}  // namespace kpm_core::resolver

namespace kpm_core::project {

// Converts a resolved package into the form that a later resolution reads back as its lock.
LockedPackage to_locked_entry(const resolver::ResolvedPackage& package) {
  LockedPackage out;
  out.version = package.version;
  out.dependencies = package.dependencies;
  // The URL is stored only for unofficial sources; an absent repository is read back as the
  // official one by `eligible_offers` and `resolve_frozen`.
  if (!package.source->official) out.repository = package.source->url;
  return out;
}

records::OrderedMap<LockedPackage> to_locked_map(const resolver::ResolvedPackages& packages) {
  records::OrderedMap<LockedPackage> out;
  for (const auto& package : packages) out.insert_or_assign(package.name, to_locked_entry(package));
  return out;
}

ResolvedVersions resolved_versions(const resolver::Resolution& resolution) {
  ResolvedVersions out;
  for (const auto& package : resolution.packages) out.insert_or_assign(package.name, package.version);
  return out;
}

// Reduces the resolution to names and versions and leaves the comparison to the overload that
// takes such a map.
InstalledComparison compare_installed(const std::filesystem::path& root, const ProjectManifest& manifest,
                                      const resolver::Resolution& resolution) {
  return compare_installed(root, manifest, resolved_versions(resolution));
}

}  // namespace kpm_core::project
