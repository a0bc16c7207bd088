/*
 * Checks how settings reach the library: where the home directory is found, how config.json is
 * read and written, how request headers are merged, and how the context and the listing index put
 * repositories in order. File tests write real files under a temporary directory and compare the
 * saved text byte for byte, so key order, indentation and the final newline are part of what they
 * pin down. The header rules are tested first on their own, with a recording lookup, and then
 * through a context that takes its extra headers from the environment. URL comparison recurs
 * throughout: config and context treat URLs that differ only in trailing slashes as equal, while
 * the index matches them exactly.
 */
#include "kpm-core/context.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace config = kpm_core::config;
namespace repo = kpm_core::repo;
using kpm_core::errors::Error;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string rather than an error, so a failed save shows up as a text mismatch.
std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Walks down the fallback chain by removing one source at a time: KPM_HOME, then XDG_STATE_HOME,
// then HOME, then an error. The order of the steps matters, because each one relies on the earlier
// variables being empty or unset.
TEST(KpmHome, FromTheEnvironment) {
  test_support::TempEnv env;
  // A relative value is returned as given, not resolved against the working directory.
  env.set("KPM_HOME", "relative/kpm");
  EXPECT_EQ(config::home_dir().value(), stdfs::path("relative/kpm"));
  // An empty KPM_HOME counts as unset; otherwise the result here would be an empty path.
  env.set("KPM_HOME", "");
  env.set("XDG_STATE_HOME", (env.root() / "state").string());
  EXPECT_EQ(config::home_dir().value(), env.root() / "state" / "Orvane" / "kpm");
  env.set("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(config::home_dir().value(), env.home() / ".local/state/Orvane/kpm");
  env.set("HOME", std::nullopt);
  auto none = config::home_dir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "cannot find the home directory; set KPM_HOME");

  const stdfs::path home = "/h";
  EXPECT_EQ(config::config_path(home), "/h/config.json");
  EXPECT_EQ(config::templates_dir(home), "/h/templates");
  EXPECT_EQ(config::listings_cache_dir(home), "/h/cache/listings");
}

TEST(KpmConfig, LauncherSectionTravelsUnchangedAfterOurKeys) {
  test_support::TempDir home;
  // The input starts with a UTF-8 byte order mark, which load skips and save does not write back.
  // The temporary stream closes at the end of the statement, so the text is on disk before load
  // runs.
  std::ofstream(home / "config.json") << "\xEF\xBB\xBF{\"launcher\":{\"z\":1,\"a\":[true,null]}}";
  auto loaded = config::Config::load(home.path());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded->repositories.empty());
  EXPECT_EQ(loaded->approvals, config::Approvals{});
  ASSERT_TRUE(loaded->save(home.path()));
  // The launcher value comes back with its members sorted by name: z, a goes in and a, z comes
  // out, while array order is kept. Empty repositories and approvals are written out even though
  // the input had neither.
  EXPECT_EQ(read_text(home / "config.json"),
            "{\n"
            "  \"repositories\": [],\n"
            "  \"approvals\": {\n"
            "    \"publishers\": [],\n"
            "    \"repositories\": []\n"
            "  },\n"
            "  \"launcher\": {\n"
            "    \"a\": [\n"
            "      true,\n"
            "      null\n"
            "    ],\n"
            "    \"z\": 1\n"
            "  }\n"
            "}\n");
  auto again = config::Config::load(home.path());
  ASSERT_TRUE(again);
  // A generic value: equal up to member order.
  EXPECT_EQ(records::to_text(*again->other_keys.find("launcher")).value(),
            records::to_text(*loaded->other_keys.find("launcher")).value());
}

TEST(KpmConfig, SaveCreatesTheHomeAndAnOwnerOnlyFile) {
  test_support::TempDir dir;
  const stdfs::path home = dir / "a" / "b";
  config::Config cfg;
  // The two entries cover both extremes: absent name, id and headers are left out of the file,
  // while a header with an empty value is still written, since an empty value marks one to be
  // filled in elsewhere.
  cfg.repositories.push_back({"https://x.example/kpm.json", std::nullopt, std::nullopt, {}});
  cfg.repositories.push_back({"https://y.example/kpm.json", "Y", "y.id", {{"Authorization", ""}}});
  ASSERT_TRUE(cfg.save(home));
  struct stat st{};
  ASSERT_EQ(::stat((home / "config.json").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_text(home / "config.json"),
            "{\n"
            "  \"repositories\": [\n"
            "    {\n"
            "      \"url\": \"https://x.example/kpm.json\"\n"
            "    },\n"
            "    {\n"
            "      \"url\": \"https://y.example/kpm.json\",\n"
            "      \"name\": \"Y\",\n"
            "      \"id\": \"y.id\",\n"
            "      \"headers\": {\n"
            "        \"Authorization\": \"\"\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"approvals\": {\n"
            "    \"publishers\": [],\n"
            "    \"repositories\": []\n"
            "  }\n"
            "}\n");
  auto back = config::Config::load(home);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->repositories, cfg.repositories);
}

TEST(KpmConfig, LoadFailures) {
  test_support::TempDir home;
  // A missing file is the default, and nothing is created.
  auto fresh = config::Config::load(home / "nothing-here");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(stdfs::exists(home / "nothing-here"));

  const std::string file = (home / "config.json").string();
  struct Case {
    std::string content;
    std::string message;
  };
  // Messages carry the file path and a position. The byte order mark is not counted, so a file
  // holding nothing else fails at column 0. A missing field is reported at the brace closing its
  // object: in the third case that is character 29.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF", file + ": EOF while parsing a value at line 1 column 0"},
      {"[]", file + ": invalid type: sequence, expected struct Config at line 1 column 1"},
      {"{\"repositories\":[{\"name\":\"x\"}]}", file + ": missing field `url` at line 1 column 29"},
      {"{\"approvals\":7}", file + ": invalid type: integer `7`, expected struct Approvals at line 1 column 14"},
  };
  for (const auto& c : cases) {
    std::ofstream(home / "config.json", std::ios::binary | std::ios::trunc) << c.content;
    auto r = config::Config::load(home.path());
    ASSERT_FALSE(r) << c.content;
    EXPECT_EQ(r.error().kind(), Error::Kind::Json);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(read_text(home / "config.json"), c.content);  // left untouched
  }

  // A directory in place of config.json exists but cannot be read as a file, so this must be an Io
  // error and not the default config that a missing file gives.
  stdfs::create_directories(home / "dir-home" / "config.json");
  auto unreadable = config::Config::load(home / "dir-home");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), Error::Kind::Io);
}

TEST(KpmConfig, UrlsAndApprovals) {
  // Only trailing slashes are ignored, however many there are; letter case still counts.
  EXPECT_TRUE(config::same_url("https://a.example/x//", "https://a.example/x"));
  EXPECT_FALSE(config::same_url("https://a.example/X", "https://a.example/x"));

  config::Config cfg;
  cfg.repositories.push_back({"https://a.example/kpm.json/", "A", std::nullopt, {}});
  ASSERT_NE(cfg.find_repository("https://a.example/kpm.json"), nullptr);
  EXPECT_EQ(cfg.find_repository("https://a.example/kpm.json")->name, "A");
  EXPECT_EQ(cfg.find_repository("https://b.example/kpm.json"), nullptr);

  // Repository approvals are deduplicated with trailing slashes ignored, and the first spelling
  // stays. Publishers are compared exactly, so Pub and pub are two entries and the repeated pub
  // adds nothing.
  config::Approvals::approve_repository(cfg, "https://a.example/kpm.json");
  config::Approvals::approve_repository(cfg, "https://a.example/kpm.json/");
  config::Approvals::approve_publisher(cfg, "Pub");
  config::Approvals::approve_publisher(cfg, "pub");
  config::Approvals::approve_publisher(cfg, "pub");
  EXPECT_EQ(cfg.approvals.repositories, std::vector<std::string>{"https://a.example/kpm.json"});
  EXPECT_EQ(cfg.approvals.publishers, (std::vector<std::string>{"Pub", "pub"}));
}

TEST(RepoHeaders, EnvironmentTextAndMerging) {
  // Entries are split at semicolons, the URL ends at the bar, and headers are split at commas and
  // then at their first colon, so B:2:3 gives the value 2:3. Surrounding spaces are trimmed.
  // Pieces without a bar, a colon or a header name are dropped, but an empty URL and an empty
  // value are kept.
  const auto env = repo::parse_repo_headers(
      "  https://h.example/kpm.json/ | A : 1 ,B:2:3,C  ;;https://h.example/kpm.json|A:9;nobar;|X:1;"
      "https://o.example|:empty-name,D:");
  ASSERT_EQ(env.by_url.size(), 3u);
  // A repeated URL appends to the earlier list, so both values of A remain here; the merge below
  // settles which one wins.
  EXPECT_EQ(*env.by_url.find("https://h.example/kpm.json"), (Pairs{{"A", "1"}, {"B", "2:3"}, {"A", "9"}}));
  EXPECT_EQ(*env.by_url.find(""), (Pairs{{"X", "1"}}));
  EXPECT_EQ(*env.by_url.find("https://o.example"), (Pairs{{"D", ""}}));

  std::vector<config::RepoConfig> configured = {
      {"https://h.example/kpm.json", std::nullopt, std::nullopt, {{"Z", "z"}, {"B", ""}, {"S", ""}, {"M", ""}}}};
  std::vector<std::pair<std::string, std::string>> asked;
  const config::HeaderLookup lookup = [&](std::string_view url, std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(url, name);
    if (name == "S") return std::string("stored");
    return std::nullopt;
  };
  // Z has its own value and is never looked up. B, S and M are empty, so the lookup is asked for
  // each: S is answered, B falls back to the environment text, and M has no source and is reported
  // missing. A comes only from the environment, where the later 9 beats 1. The trailing slash does
  // not stop either match.
  auto h = config::Config::repo_headers("https://h.example/kpm.json/", configured, env, lookup);
  EXPECT_EQ(h.headers, (Pairs{{"Z", "z"}, {"B", "2:3"}, {"S", "stored"}, {"A", "9"}}));
  EXPECT_EQ(h.missing, std::vector<std::string>{"M"});
  // Asked with the URL exactly as passed in.
  EXPECT_EQ(asked, (Pairs{{"https://h.example/kpm.json/", "B"},
                          {"https://h.example/kpm.json/", "S"},
                          {"https://h.example/kpm.json/", "M"}}));
}

TEST(KpmContext, RepositoriesRegistryFirst) {
  test_support::TempEnv env;
  env.set("KPM_REPO_HEADERS", "https://c.example/kpm.json|Token:from-env");
  config::Config cfg;
  // Three of these should vanish from the result: the first repeats the registry, the third
  // repeats the second, and the last repeats an extra URL passed below. The capital C keeps the
  // fourth distinct.
  cfg.repositories = {
      {"https://reg.example/kpm.json/", std::nullopt, std::nullopt, {}},
      {"https://c.example/kpm.json", std::nullopt, std::nullopt, {{"Token", ""}, {"Other", ""}}},
      {"https://c.example/kpm.json/", std::nullopt, std::nullopt, {}},
      {"https://C.example/kpm.json", std::nullopt, std::nullopt, {}},
      {"https://e.example/kpm.json", std::nullopt, std::nullopt, {}},
  };
  kpm_core::Context ctx("/kpm-home", cfg, "https://reg.example//");
  EXPECT_EQ(ctx.registry, "https://reg.example");
  EXPECT_EQ(ctx.registry_listing_url(), "https://reg.example/kpm.json");
  ASSERT_EQ(ctx.trusted_keys.size(), 1u);
  EXPECT_EQ(ctx.trusted_keys[0].size(), 56u);
  EXPECT_FALSE(ctx.auth);
  EXPECT_FALSE(ctx.progress);
  EXPECT_FALSE(ctx.offline);
  EXPECT_EQ((*ctx.header_lookup)("https://c.example/kpm.json", "Other"), std::nullopt);

  const std::vector<std::string> extra = {"https://e.example/kpm.json/", "https://x.example/kpm.json"};
  auto list = ctx.repositories(extra);
  std::vector<std::pair<std::string, bool>> urls;
  urls.reserve(list.size());
  for (const auto& e : list) urls.emplace_back(e.url, e.official);
  // The order is registry, extras, then configured entries, and the first spelling seen is the one
  // kept. That is why e.example appears with the slash of the extra.
  EXPECT_EQ(urls, (std::vector<std::pair<std::string, bool>>{{"https://reg.example/kpm.json", true},
                                                             {"https://e.example/kpm.json/", false},
                                                             {"https://x.example/kpm.json", false},
                                                             {"https://c.example/kpm.json", false},
                                                             {"https://C.example/kpm.json", false}}));
  EXPECT_EQ(list[3].headers, (Pairs{{"Token", "from-env"}}));
  EXPECT_EQ(list[3].missing, std::vector<std::string>{"Other"});

  // Text that is not UTF-8 gives no extra headers.
  env.set("KPM_REPO_HEADERS", "https://c.example/kpm.json|Token:\xff");
  list = ctx.repositories();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[1].headers.empty());
  EXPECT_EQ(list[1].missing, (std::vector<std::string>{"Token", "Other"}));
}

// The version text must parse, because the result is dereferenced unchecked. It is parsed from the
// parameter, not from the manifest, which has been moved from by then.
std::shared_ptr<const repo::ListingVersion> offer(const std::string& name, const std::string& version) {
  kpm_core::manifest::PackageManifest m;
  m.name = name;
  m.version = version;
  return std::make_shared<const repo::ListingVersion>(
      repo::ListingVersion{.manifest = std::move(m), .version = *kpm_core::semver::parse_version(version)});
}

TEST(ListingIndex, SourcesAndOffersInLoadOrder) {
  repo::ListingSet::Index index;
  repo::ParsedListing first;
  first.packages = {{"a", {offer("a", "1.0.0"), offer("a", "2.0.0")}}, {"b", {offer("b", "1.0.0")}}};
  repo::ParsedListing second;
  second.packages = {{"a", {offer("a", "2.0.0"), offer("a", "3.0.0")}}};
  repo::ParsedListing third;
  third.packages = {{"a", {offer("a", "1.0.0")}}};
  index.add_listing({"https://reg/kpm.json", true}, first);
  index.add_listing({"https://two/kpm.json/", false}, second);
  index.add_listing({"https://two/kpm.json/", false}, third);  // the same URL again

  // Adding the same URL twice makes two sources, yet sources_of reports it once. Offers are not
  // merged either: package a has 2 + 2 + 1 = 5, with 1.0.0 and 2.0.0 each present twice.
  ASSERT_EQ(index.sources.size(), 3u);
  auto sources = index.sources_of("a");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0]->url, "https://reg/kpm.json");
  EXPECT_EQ(sources[1]->url, "https://two/kpm.json/");
  EXPECT_TRUE(index.sources_of("zzz").empty());
  ASSERT_EQ(index.offers_of("a").size(), 5u);

  // Without a URL the earliest loaded listing wins, so 2.0.0 comes from the first one although the
  // second offers it too.
  auto* found = index.find_offered("a", "2.0.0");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->source->url, "https://reg/kpm.json");
  found = index.find_offered("a", "2.0.0", std::string_view("https://two/kpm.json/"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->source_index, 1u);
  EXPECT_EQ(found->version, second.packages[0].versions[0]);  // shared, not copied
  // Unlike config lookups, the source URL must match exactly, including its trailing slash.
  EXPECT_EQ(index.find_offered("a", "2.0.0", std::string_view("https://two/kpm.json")), nullptr);
  // Build metadata is part of the match here, even though semantic versioning ignores it for
  // precedence.
  EXPECT_EQ(index.find_offered("a", "2.0.0+b"), nullptr);
  EXPECT_EQ(index.find_offered("nobody", "1.0.0"), nullptr);
}

TEST(ListingIndex, Yanked) {
  repo::ListingVersion v = *offer("a", "1.0.0");
  EXPECT_FALSE(repo::is_yanked(v));
  v.yanked = true;
  EXPECT_TRUE(repo::is_yanked(v));
  v.yanked = false;
  // A reason alone marks the version as yanked, even when the flag is explicitly false.
  v.yanked_reason = "broken";
  EXPECT_TRUE(repo::is_yanked(v));
}

}  // namespace
