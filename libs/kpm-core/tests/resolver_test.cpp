/*
 * Resolves small in-memory listings and checks the versions picked, their order and the exact text
 * of warnings and errors. Pkg values describe the offered versions, index_of turns them into the
 * index the resolver reads, and the table test passes each row's requests, lock and options to one
 * resolve call. Separate tests cover what a row cannot show: which repositories offer a package,
 * what is written to the lock, and copied requests.
 */
#include "kpm-core/resolver.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/repo.hpp"

namespace {

namespace repo = kpm_core::repo;
namespace resolver = kpm_core::resolver;
using kpm_core::project::LockedPackage;
using resolver::LockMode;
using resolver::ResolveOptions;
using Strings = std::vector<std::string>;

// One offered version, built up by chained calls.
struct Pkg {
  std::string name;
  std::string version;
  // Name and range as plain text, unparsed, so that a row can carry a range such as "nope" and
  // test the resolver's message for it.
  std::vector<std::pair<std::string, std::string>> deps;
  // Names only; offered() gives each of them version 1.0.0. The conflict tested is that a package
  // is pinned here and also installed by the resolver, whatever the version.
  std::vector<std::string> upm;
  bool yanked = false;
  std::optional<std::string> yanked_reason;
  std::optional<std::string> min_kpm;
  std::optional<std::string> unity;
  std::optional<std::string> unity_release;
  std::optional<std::string> tolmek;

  // The builder calls take a temporary and return a new value by move. A returned reference would
  // dangle once the full expression ends; the price is that a named Pkg needs std::move to be
  // chained.
  Pkg dep(std::string n, std::string r) && {
    deps.emplace_back(std::move(n), std::move(r));
    return std::move(*this);
  }
  Pkg pins(std::string n) && {
    upm.push_back(std::move(n));
    return std::move(*this);
  }
  // A yanked version is passed over for a new pick, yet a lock that pins it keeps it and earns a
  // warning, with the reason in parentheses if there is one.
  Pkg yank(std::optional<std::string> reason = std::nullopt) && {
    yanked = true;
    yanked_reason = std::move(reason);
    return std::move(*this);
  }
  // The rows run as kpm-core 1.0.2, so 1.0.3 is already too new. A skipped version is mentioned
  // only if it is newer than the pick: with 1.0.0 chosen, 1.2.0 gets a warning and 0.9.0, which
  // needs 5.0.0, does not.
  Pkg needs_kpm(std::string v) && {
    min_kpm = std::move(v);
    return std::move(*this);
  }
  // The release part is separate: "2022.3" with "22f1" reads as 2022.3.22f1 in the messages.
  Pkg needs_unity(std::string v, std::optional<std::string> release = std::nullopt) && {
    unity = std::move(v);
    unity_release = std::move(release);
    return std::move(*this);
  }
  Pkg built_for(std::string range) && {
    tolmek = std::move(range);
    return std::move(*this);
  }
};

Pkg pkg(std::string name, std::string version) {
  Pkg p;
  p.name = std::move(name);
  p.version = std::move(version);
  return p;
}

struct Repo {
  std::string url;
  // Marks the registry itself. It wins when two repositories offer the same version, but a newer
  // version elsewhere beats it: 1.0.1 from the other repository is taken over the registry's
  // 1.0.0.
  bool official = false;
  std::vector<Pkg> packages;
};

std::shared_ptr<const repo::ListingVersion> offered(const Pkg& p) {
  kpm_core::manifest::PackageManifest m;
  m.name = p.name;
  m.version = p.version;
  for (const auto& [n, r] : p.deps) m.kpm_dependencies.insert_or_assign(n, r);
  for (const auto& n : p.upm) m.dependencies.insert_or_assign(n, "1.0.0");
  m.min_kpm = p.min_kpm;
  m.unity = p.unity;
  m.unity_release = p.unity_release;
  m.tolmek_version = p.tolmek;
  auto version = kpm_core::semver::parse_version(p.version);
  // The function returns a value, so the ASSERT macros, which need a void function, cannot be
  // used; the exception fails the test instead.
  if (!version) throw std::runtime_error("bad fixture version " + p.version);
  return std::make_shared<const repo::ListingVersion>(repo::ListingVersion{
      .manifest = std::move(m), .version = *version, .yanked = p.yanked, .yanked_reason = p.yanked_reason});
}

// Listings are added in the order given, and that order shows in the result's offered_by.
repo::ListingSet::Index index_of(const std::vector<Repo>& repos) {
  repo::ListingSet::Index index;
  for (const auto& r : repos) {
    repo::ParsedListing listing;
    for (const auto& p : r.packages) {
      // All versions of a name go into one package entry, in the order written and not sorted, so
      // rows can list versions out of order on purpose.
      auto it = std::find_if(listing.packages.begin(), listing.packages.end(),
                             [&](const auto& lp) { return lp.name == p.name; });
      // The insert may move the vector's storage; taking the iterator it returns keeps the next
      // line on a valid entry.
      if (it == listing.packages.end()) it = listing.packages.insert(listing.packages.end(), {p.name, {}});
      it->versions.push_back(offered(p));
    }
    index.add_listing({r.url, r.official}, listing);
  }
  return index;
}

constexpr const char* reg = "https://reg.example/kpm.json";
constexpr const char* two = "https://two.example/kpm.json";

struct Locked {
  std::string name;
  std::string version;
  // None stands for the registry, just as in the lock entries made for packages that came from it.
  // A named repository holds even during an upgrade: a locked to the second one moves to its 2.0.0
  // although the registry has 3.0.0.
  std::optional<std::string> repository = std::nullopt;
};

struct Row {
  const char* what;
  std::vector<Repo> repos;
  std::vector<std::pair<std::string, std::string>> requests;
  std::vector<Locked> lock;
  ResolveOptions options;
  // "name version" per package in pick order, "@two" after ones not from the registry...
  std::string packages;
  // ...or the failure text.
  std::string error;
  // Looked at only in rows that succeed. The empty default is a check too: such a row fails if any
  // warning turns up.
  Strings warnings = {};
};

ResolveOptions with(LockMode mode) {
  ResolveOptions o;
  o.lock_mode = std::move(mode);
  return o;
}

std::string summary(const resolver::Resolution& r) {
  std::string out;
  for (const auto& p : r.packages) {
    if (!out.empty()) out += ", ";
    out += p.name + " " + p.version;
    // An unexpected repository is shown by its full address, which makes a failing row readable.
    if (!p.source->official) out += p.source->url == two ? "@two" : "@" + p.source->url;
  }
  return out;
}

// With editor 2022.3.10f1, a package asking for 2022.3.22f1 is refused because 10 is below 22.
// Allowing the mismatch removes that problem and its hint, but the pin conflict still fails the
// row. Editor 2023.1.0a1 passes on its higher major number, and a requirement like "new", which is
// no Unity version, holds nothing back.
ResolveOptions unity(const char* editor, bool allow = false) {
  ResolveOptions o;
  o.unity = kpm_core::semver::UnityVersion::parse(editor);
  o.allow_unity_mismatch = allow;
  return o;
}

// Either switch is enough: a listed name lets in pre-releases of that package, the flag those of
// every package.
ResolveOptions prerelease_for(Strings names, bool all = false) {
  ResolveOptions o;
  o.prerelease_names = {names.begin(), names.end()};
  o.prerelease = all;
  return o;
}

TEST(Resolver, Table) {
  // Under ^1.0.0 the candidates are 1.0.0 and 1.1.0, with 2.0.0 outside. A result of 1.0.0
  // therefore means the lock was followed, and 1.1.0 that it was set aside.
  const std::vector<Pkg> a_versions = {pkg("a", "1.0.0"), pkg("a", "1.1.0"), pkg("a", "2.0.0")};
  const std::vector<Repo> plain = {{reg, true, a_versions}};
  // clang-format off: one row per case
  // a's 2.0.0 can only win the first pick; c pulls a back to ^1 later in the pass.
  const std::vector<Repo> late_pull = {
      {reg, true, {pkg("a", "1.0.0"), pkg("a", "2.0.0"), pkg("b", "1.0.0").dep("c", "*"), pkg("c", "1.0.0").dep("a", "^1")}}};
  // Both versions of a accept any b 1.x. A fresh run gives a 1.1.0 and b 1.5.0, so the frozen row
  // with 1.0.0 for both can only pass by following the lock.
  const std::vector<Repo> chain = {
      {reg, true, {pkg("a", "1.0.0").dep("b", "^1.0.0"), pkg("a", "1.1.0").dep("b", "^1.0.0"), pkg("b", "1.0.0"),
                   pkg("b", "1.5.0")}}};

  // In the late rows a is picked before c's ^1 is known. The next pass starts with that range and
  // takes a 1.0.0; if the project itself asks for >=2, no pass can meet both and the run ends with
  // the "did not settle" text. When x and y are picked first, both of their ranges are known
  // before a is chosen, so the conflict is reported at once with each requester. Requests are
  // handled in the order listed, which is what separates these cases.
  const std::vector<Row> rows = {
      {"no requests", plain, {}, {}, {}, "", ""},
      {"keep keeps the locked version", plain, {{"a", "^1.0.0"}}, {{"a", "1.0.0"}}, with(LockMode::Keep), "a 1.0.0", ""},
      {"upgrade-all takes the newest fitting", plain, {{"a", "^1.0.0"}}, {{"a", "1.0.0"}}, with(LockMode::UpgradeAll),
       "a 1.1.0", ""},
      {"upgrade-some naming it", plain, {{"a", "^1.0.0"}}, {{"a", "1.0.0"}}, with(LockMode::upgrade_some({"a"})),
       "a 1.1.0", ""},
      {"upgrade-some naming another", plain, {{"a", "^1.0.0"}}, {{"a", "1.0.0"}}, with(LockMode::upgrade_some({"b"})),
       "a 1.0.0", ""},
      {"a lock that no longer fits is replaced", plain, {{"a", "^2"}}, {{"a", "1.0.0"}}, {}, "a 2.0.0", ""},
      {"the lock's repository is kept",
       {{reg, true, {pkg("a", "1.0.0"), pkg("a", "3.0.0")}}, {two, false, {pkg("a", "1.0.0"), pkg("a", "2.0.0")}}},
       {{"a", "*"}}, {{"a", "1.0.0", two}}, with(LockMode::UpgradeAll), "a 2.0.0@two", ""},
      {"the registry wins an equal version",
       {{two, false, {pkg("a", "1.0.0")}}, {reg, true, {pkg("a", "1.0.0")}}}, {{"a", "1.0.0"}}, {}, {}, "a 1.0.0", ""},
      {"the newest version wins across repositories",
       {{reg, true, {pkg("a", "1.0.0")}}, {two, false, {pkg("a", "1.0.1")}}}, {{"a", "^1"}}, {}, {}, "a 1.0.1@two", ""},
      {"pre-releases stay out by default", {{reg, true, {pkg("a", "1.0.0"), pkg("a", "1.1.0-beta.1")}}},
       {{"a", ">=1.0.0"}}, {}, {}, "a 1.0.0", ""},
      {"pre-releases for every package", {{reg, true, {pkg("a", "1.0.0"), pkg("a", "1.1.0-beta.1")}}},
       {{"a", ">=1.0.0"}}, {}, prerelease_for({}, true), "a 1.1.0-beta.1", ""},
      {"pre-releases for a named package", {{reg, true, {pkg("a", "1.0.0"), pkg("a", "1.1.0-beta.1")}}},
       {{"a", ">=1.0.0"}}, {}, prerelease_for({"a"}), "a 1.1.0-beta.1", ""},
      {"pre-releases for another package", {{reg, true, {pkg("a", "1.0.0"), pkg("a", "1.1.0-beta.1")}}},
       {{"a", ">=1.0.0"}}, {}, prerelease_for({"b"}), "a 1.0.0", ""},
      {"dependencies follow the chain", chain, {{"a", "^1"}}, {}, {}, "a 1.1.0, b 1.5.0", ""},
      {"a late requirement is honoured in the next pass", late_pull, {{"a", "*"}, {"b", "*"}}, {}, {},
       "a 1.0.0, b 1.0.0, c 1.0.0", ""},
      {"packages that ask for each other",
       {{reg, true, {pkg("a", "1.0.0").dep("b", "1.0.0"), pkg("b", "1.0.0").dep("a", "1.0.0")}}}, {{"a", "1.0.0"}},
       {}, {}, "a 1.0.0, b 1.0.0", ""},
      {"a late requirement that cannot be met never settles", late_pull, {{"a", ">=2"}, {"b", "*"}}, {}, {}, "",
       "dependency resolution did not settle; the ranges may pull versions back and forth"},
      {"requirements known together fail at once",
       {{reg, true,
         {pkg("a", "1.0.0"), pkg("a", "2.0.0"), pkg("x", "1.0.0").dep("a", ">=2"), pkg("y", "1.0.0").dep("a", "^1")}}},
       {{"x", "*"}, {"y", "*"}}, {}, {}, "",
       "no version of a satisfies every range: x 1.0.0 asks for `>=2`; y 1.0.0 asks for `^1`. Offered: 1.0.0, 2.0.0"},
      {"nobody offers it", plain, {{"zzz", "^1"}}, {}, {}, "",
       "zzz is not offered by any repository (the project asks for `^1`)"},
      {"a project range that does not parse", plain, {{"a", "^^1"}}, {}, {}, "",
       "the project asks for a `^^1`, which is not a semver range"},
      {"a dependency range that does not parse", {{reg, true, {pkg("a", "1.0.0").dep("b", "nope")}}}, {{"a", "*"}},
       {}, {}, "", "a 1.0.0 depends on b `nope`, which is not a semver range"},
      {"yanked and too-new versions are skipped but listed",
       {{reg, true,
         {pkg("a", "1.0.0").yank(), pkg("a", "2.0.0").needs_kpm("9.0.0"), pkg("a", "0.5.0"),
          pkg("a", "1.5.0").needs_kpm("2.0.0")}}},
       {{"a", ">=1"}}, {}, {}, "", "no version of a satisfies every range: the project asks for `>=1`. Offered: 0.5.0, "
       "1.0.0, 1.5.0, 2.0.0 (2.0.0, 1.5.0 need a newer kpm)"},
      {"a newer version that needs a newer kpm",
       {{reg, true, {pkg("a", "1.0.0"), pkg("a", "1.2.0").needs_kpm("1.0.3"), pkg("a", "0.9.0").needs_kpm("5.0.0")}}},
       {{"a", "*"}}, {}, {}, "a 1.0.0", "", {"a 1.2.0 needs a newer kpm-core than 1.0.2; using 1.0.0"}},
      {"a yanked lock stays with a warning", {{reg, true, {pkg("a", "1.0.0").yank("broken"), pkg("a", "1.1.0")}}},
       {{"a", "^1"}}, {{"a", "1.0.0"}}, {}, "a 1.0.0", "",
       {"a 1.0.0 is yanked (broken); it stays because the lock pins it"}},
      {"frozen follows the lock over newer versions", chain, {{"a", "^1"}}, {{"a", "1.0.0"}, {"b", "1.0.0"}},
       with(LockMode::Frozen), "a 1.0.0, b 1.0.0", ""},
      {"frozen with a dependency missing from the lock", chain, {{"a", "^1"}}, {{"a", "1.0.0"}},
       with(LockMode::Frozen), "",
       "b (a 1.0.0 asks for `^1.0.0`) is not in the lock; run `kpm resolve` without --frozen"},
      {"frozen with a locked version nobody offers", chain, {{"a", "^1"}}, {{"a", "1.0.5"}}, with(LockMode::Frozen), "",
       "a 1.0.5 is locked but no repository offers it"},
      {"frozen with a range that rejects the lock", chain, {{"a", "^1"}, {"b", ">=1.2"}},
       {{"a", "1.0.0"}, {"b", "1.0.0"}}, with(LockMode::Frozen), "",
       "the lock pins b 1.0.0 but the project asks for `>=1.2`"},
      {"two problems with the hint",
       {{reg, true, {pkg("a", "1.0.0").needs_unity("2022.3", "22f1"), pkg("b", "1.0.0").pins("a")}}},
       {{"a", "*"}, {"b", "*"}}, {}, unity("2022.3.10f1"), "",
       "a 1.0.0 needs Unity 2022.3.22f1 or later; the project uses 2022.3.10f1\n"
       "b 1.0.0 pins a as a UPM dependency, but KPM installs a as an embedded package; the embedded package wins and "
       "the pin cannot be honoured\n"
       "(--allow-unity-mismatch turns the Unity check into a warning)"},
      {"a Unity mismatch allowed leaves the pin alone",
       {{reg, true, {pkg("a", "1.0.0").needs_unity("2022.3", "22f1"), pkg("b", "1.0.0").pins("a")}}},
       {{"a", "*"}, {"b", "*"}}, {}, unity("2022.3.10f1", true), "",
       "b 1.0.0 pins a as a UPM dependency, but KPM installs a as an embedded package; the embedded package wins and "
       "the pin cannot be honoured"},
      {"Unity met, or not a Unity version",
       {{reg, true, {pkg("a", "1.0.0").needs_unity("2022.3", "22f1"), pkg("b", "1.0.0").needs_unity("new")}}},
       {{"a", "*"}, {"b", "*"}}, {}, unity("2023.1.0a1"), "a 1.0.0, b 1.0.0", ""},
  };
  // clang-format on

  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto index = index_of(row.repos);
    resolver::Lock lock;
    // The dependency map stays empty. Frozen rows still report a missing b, so that requirement
    // comes from the listing of a and not from the lock.
    for (const auto& l : row.lock) lock.insert_or_assign(l.name, LockedPackage{l.version, {}, l.repository});
    auto r = resolver::resolve(index, row.requests, lock, row.options);
    // An empty error text means the row must succeed, which is how the row without requests passes
    // with an empty summary.
    if (!row.error.empty()) {
      // The streamed text is evaluated only if the assertion fails, that is when r does hold a
      // resolution to summarize.
      ASSERT_FALSE(r) << summary(*r);
      EXPECT_EQ(r.error().kind(), kpm_core::errors::Error::Kind::Resolve);
      EXPECT_EQ(r.error().message(), row.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(summary(*r), row.packages);
    EXPECT_EQ(r->warnings, row.warnings);
  }
}

TEST(Resolver, WarningsOfferedByAndTheLock) {
  // Both repositories offer a 1.0.0, and the registry wins although it is listed second. The 1.1.0
  // would be newer but is yanked, and b exists in the registry alone.
  auto index = index_of({
      {two, false, {pkg("a", "1.0.0").dep("b", "^1").built_for(">=2.0.0"), pkg("a", "1.1.0").dep("b", "^1").yank()}},
      {reg, true, {pkg("b", "1.2.0"), pkg("a", "1.0.0").dep("b", "^1").built_for(">=2.0.0")}},
  });
  ResolveOptions options;
  // Outside the >=2.0.0 that a was built for. This gives a warning and does not stop the pick.
  options.client_version = kpm_core::semver::parse_version("1.5.0");
  auto r = resolver::resolve(index, std::vector<std::pair<std::string, std::string>>{{"a", "^1"}}, {}, options);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(summary(*r), "a 1.0.0, b 1.2.0");
  // b is left out because it has one source. For a both addresses appear in listing order, not
  // with the chosen one first.
  ASSERT_EQ(r->offered_by.size(), 1u);
  EXPECT_EQ(r->offered_by[0].first, "a");
  EXPECT_EQ(r->offered_by[0].second, (Strings{two, reg}));
  EXPECT_EQ(r->warnings, (Strings{"a 1.0.0 is built for Tolmek `>=2.0.0`; this client is 1.5.0"}));

  auto locked = kpm_core::project::to_locked_map(r->packages);
  ASSERT_EQ(locked.size(), 2u);
  // The lock stores the version b resolved to, 1.2.0, and not the range ^1 that a asked for.
  EXPECT_EQ(*locked.find("a"), (LockedPackage{"1.0.0", {{"b", "1.2.0"}}, std::nullopt}));
  EXPECT_EQ(*locked.find("b"), (LockedPackage{"1.2.0", {}, std::nullopt}));

  // From a configured repository the lock names it.
  auto other = index_of({{reg, true, {}}, {two, false, {pkg("c", "1.0.0")}}});
  r = resolver::resolve(other, std::vector<std::pair<std::string, std::string>>{{"c", "1.0.0"}}, {}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(kpm_core::project::to_locked_entry(r->packages[0]).repository, two);
}

TEST(Resolver, RequesterAndClones) {
  EXPECT_EQ(resolver::requester_fmt(std::nullopt), "the project");
  EXPECT_EQ(resolver::requester_fmt(resolver::Requester{"a", "1.0.0-rc.1"}), "a 1.0.0-rc.1");
  std::vector<resolver::RangeRequest> requests;
  requests.push_back({"a", *kpm_core::semver::parse_range(">=1.2.0 <2"), resolver::Requester{"x", "1.0.0"}});
  requests.push_back({"b", *kpm_core::semver::parse_range("~0.3"), std::nullopt});
  auto copy = resolver::clone_requests(requests);
  // Emptying the originals first means the checks below can pass only if the copies own their
  // ranges and requesters.
  requests.clear();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].range.text(), ">=1.2.0 <2");
  EXPECT_TRUE(copy[0].range.satisfies(*kpm_core::semver::parse_version("1.5.0"), false));
  // ~0.3 allows 0.3.x only, so 0.4.0 is the first version outside it.
  EXPECT_FALSE(copy[1].range.satisfies(*kpm_core::semver::parse_version("0.4.0"), false));
  EXPECT_EQ(copy[0].requester, (resolver::Requester{"x", "1.0.0"}));
}

}  // namespace
