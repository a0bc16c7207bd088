/*
 * Checks how JSON text becomes records and goes back to text: which input is taken, the exact
 * message and position for input that is refused, and what is written out again. The tables reduce
 * a read to a string through `outcome`, so a row is just text and expected result;
 * `publisher_outcome` does the same for a record read from an already parsed value. Later tests
 * look inside the records at defaults, kept unknown keys and repeated keys. The last two follow
 * listed versions, whose members stay raw text until `collect_parsed_entries` parses them, and
 * contrast that with values built at once, which have a nesting limit.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/config.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/registry.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/template.hpp"

namespace {

namespace config = kpm_core::config;
namespace errors = kpm_core::errors;
namespace json = kpm_core::json;
namespace manifest = kpm_core::manifest;
namespace project = kpm_core::project;
namespace registry = kpm_core::registry;
namespace repo = kpm_core::repo;
namespace templates = kpm_core::templates;

// "ok", or the reader's message.
template <class T>
std::string outcome(std::string_view text) {
  auto r = T::parse(text);
  return r ? "ok" : r.error().message();
}

// Publisher is read from a parsed value, not from text, so its messages carry no line and column.
// Text that is not JSON at all gives "bad test input", which keeps a typing slip in a row from
// passing for a Publisher message.
std::string publisher_outcome(std::string_view json) {
  auto value = records::parse(json);
  if (!value) return "bad test input";
  auto r = repo::Publisher::from_value(std::move(*value));
  return r ? "ok" : r.error().message();
}

// Depth 2 gives `[[]]`: the result is 2 * depth bytes long and the innermost array is empty.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A value of the wrong kind where a record belongs: the column is the last
// byte read, the opening bracket included.
TEST(KpmRecords, WrongKindAtTheTopTakesThePositionOfItsLastByte) {
  using Read = std::function<std::string(std::string_view)>;
  // The first member must be the struct name as the reader prints it, because it is put into the
  // expected message.
  const std::vector<std::pair<std::string, Read>> records = {
      {"Config", outcome<config::Config>},
      {"ProjectManifest", outcome<project::ProjectManifest>},
      {"TemplateDefinition", outcome<templates::TemplateDefinition>},
  };
  // Columns count bytes from 1 on the current line. In `  []` two spaces come first, so the
  // bracket is column 3; a string or literal is read to its end first, so `"x"` gives 3 and `true`
  // gives 4. The row with a lone `[` after a newline shows that the kind is refused before a
  // closing bracket is looked for.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"[]", "sequence, expected struct {} at line 1 column 1"},
      {"  []", "sequence, expected struct {} at line 1 column 3"},
      {"\n[", "sequence, expected struct {} at line 2 column 1"},
      {R"("x")", "string \"x\", expected struct {} at line 1 column 3"},
      {"1", "integer `1`, expected struct {} at line 1 column 1"},
      {"true", "boolean `true`, expected struct {} at line 1 column 4"},
  };
  for (const auto& [name, read] : records) {
    for (const auto& [text, tail] : rows) {
      std::string expected = "invalid type: " + tail;
      // Each tail must contain `{}`: without it `find` returns npos and `replace` throws
      // std::out_of_range instead of reporting a mismatch.
      expected.replace(expected.find("{}"), 2, name);
      EXPECT_EQ(read(text), expected) << name << " " << text;
    }
  }
}

TEST(KpmRecords, EdgeTable) {
  using Read = std::function<std::string(std::string_view)>;
  // These locals share their names with the namespace aliases. That still compiles because a name
  // before `::` is looked up among namespaces and types only, so `project::MpmManifest` finds the
  // alias even after a local `project` exists.
  const Read config = outcome<config::Config>;
  const Read project = outcome<project::ProjectManifest>;
  const Read mpm = outcome<project::MpmManifest>;
  const Read templ = outcome<templates::TemplateDefinition>;
  const Read cache = outcome<repo::CacheEntry>;
  const Read listing = outcome<repo::RawListing>;
  const Read errors = outcome<registry::Errors>;
  const Read publisher = publisher_outcome;
  struct Row {
    // A reference, so each row has to name one of the locals above. Passing a function directly
    // would bind to a temporary std::function that is gone before the loop below calls it.
    const Read& read;
    std::string text;
    std::string expected;
  };
  // 200 levels is more than a built value may have (see the limit in the last test), so the "ok"
  // for this text depends on version members being kept raw.
  const std::string deep_version = R"({"packages":{"p":{"versions":{"1.0.0":{"x":)" + nested_arrays(200) + "}}}}}";
  const std::vector<Row> rows = {
      {config, "{}", "ok"},
      {project, "{}", "ok"},
      {mpm, "[]", "invalid type: sequence, expected struct MpmManifest at line 1 column 1"},
      {config, R"({"repositories":null})", "invalid type: null, expected a sequence at line 1 column 20"},
      {config, R"({"repositories":[{"name":"n"}]})", "missing field `url` at line 1 column 29"},
      {config, R"({"repositories":[["https://r"]]})", "ok"},
      {config, R"({"repositories":[[]]})",
       "invalid length 0, expected struct RepoConfig with 4 elements at line 1 column 19"},
      {config, R"({"repositories":[{"URL":"https://r"}]})", "missing field `url` at line 1 column 36"},
      {config, R"({"repositories":[["u",null,null,{},1]]})", "trailing characters at line 1 column 36"},
      {config, R"({"repositories":[["u",null,null,{},]]})", "trailing comma at line 1 column 36"},
      {config, R"({"approvals":{},"approvals":{}})", "duplicate field `approvals` at line 1 column 27"},
      {config, R"({"approvals":{"publishers":["a"],"publishers":["b"]}})",
       "duplicate field `publishers` at line 1 column 45"},
      {config, R"({"repositories":[{"url":"u","headers":{"A":"1","A":"2"}}]})", "ok"},
      {project, R"({"kpm":{}})", "missing field `spec` at line 1 column 9"},
      {project, R"({"kpm":{"spec":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {project, R"({"kpm":{"spec":1.0}})", "invalid type: floating point `1.0`, expected u32 at line 1 column 18"},
      {project, R"({"kpm":{"spec":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {project, R"({"kpm":[1]})", "ok"},
      {project, R"({"kpm":null})", "invalid type: null, expected struct ProjectMeta at line 1 column 11"},
      {project, R"({"locked":{"a":{"version":"1.0.0","repository":null}}})", "ok"},
      {project, R"({"locked":{"a":["1.0.0"]}})", "ok"},
      {project, R"({"locked":{"a":[]}})",
       "invalid length 0, expected struct LockedPackage with 3 elements at line 1 column 17"},
      {project, R"({"dependencies":{"a":"^1.0.0"}})",
       "invalid type: string \"^1.0.0\", expected struct DependencyRequest at line 1 column 29"},
      {project, R"({"dependencies":{"a":[]}})",
       "invalid length 0, expected struct DependencyRequest with 1 element at line 1 column 23"},
      {mpm, R"({"locked":{"a":{"dependencies":{}}}})", "missing field `version` at line 1 column 34"},
      {templ, R"({"kpmTemplate":1,"id":"com.t"})", "missing field `base` at line 1 column 30"},
      {templ, R"({"kpmTemplate":1,"id":"com.t","base":"b","extra":[1]})", "ok"},
      {cache, R"({"url":"u","fetchedAt":"t","body":"b"})", "ok"},
      {cache, R"(["u",null,"t"])", "invalid length 3, expected struct CacheEntry with 4 elements at line 1 column 14"},
      {cache, R"(["u",null,"t","b"])", "ok"},
      {listing, R"({"packages":{"p":{"versions":{"1.0.0":[]}}}})",
       "invalid type: sequence, expected a map at line 1 column 39"},
      {listing, R"({"packages":{"p":{"versions":{"1.0.0":{"a":1,"a":2}}}}})", "ok"},
      {listing, R"({"kpm":{"spec":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 17"},
      {listing, R"({"kpm":{"spec":2.5}})", "invalid type: floating point `2.5`, expected u64 at line 1 column 18"},
      {listing, R"({"kpm":[1,null]})", "invalid length 2, expected struct RawMeta with 3 elements at line 1 column 15"},
      {listing, R"([null,null,null,null,null])",
       "invalid length 5, expected struct RawListing with 6 elements at line 1 column 26"},
      {listing, R"({"packages":null})", "ok"},
      {listing, deep_version, "ok"},
      {publisher, "{}", "ok"},
      {publisher, R"(["i","h",true])", "ok"},
      {publisher, R"(["i","h",true,1])", "invalid length 4, expected fewer elements in array"},
      {publisher, R"("x")", "invalid type: string \"x\", expected struct Publisher"},
      {publisher, R"({"id":1})", "invalid type: integer `1`, expected a string"},
      {publisher, R"({"verified":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {errors, "{}", "ok"},
      {errors, R"({"errors":[{"extensions":{}}]})", "missing field `message` at line 1 column 28"},
      {errors, R"({"errors":[{"message":"m","extensions":[]}]})",
       "invalid type: sequence, expected a map at line 1 column 40"},
      {errors, R"({"errors":[["m"]]})", "ok"},
      {config, "{} {}", "trailing characters at line 1 column 4"},
      {config, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {config, "", "EOF while parsing a value at line 1 column 0"},
      {cache, "\n  ", "EOF while parsing a value at line 2 column 2"},
      {config, R"({"repositories":[],})", "trailing comma at line 1 column 20"},
      {config, R"({"repositories":[] "x":1})", "expected `,` or `}` at line 1 column 20"},
      {config, R"({"x":tru})", "expected ident at line 1 column 9"},
      {config, R"({"launcher":"\ud800"})", "unexpected end of hex escape at line 1 column 20"},
      {config, R"({"launcher":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {config, "{\"launcher\":\"\xFF\"}", "invalid unicode code point at line 1 column 15"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the printed text tells which row
  // failed.
  for (const Row& row : rows) EXPECT_EQ(row.read(row.text), row.expected) << row.text;
}

TEST(KpmRecords, DefaultsAndKeptKeys) {
  auto empty_config = config::Config::parse("{}");
  ASSERT_TRUE(empty_config);
  EXPECT_TRUE(empty_config->repositories.empty());
  EXPECT_EQ(empty_config->approvals, config::Approvals{});
  EXPECT_TRUE(empty_config->other_keys.empty());

  auto empty_project = project::ProjectManifest::parse("{}");
  ASSERT_TRUE(empty_project);
  // Leaving `kpm` out altogether gives spec 1, although a `kpm` object that is present must name
  // its spec: `{"kpm":{}}` is refused in the table above.
  EXPECT_EQ(empty_project->kpm, (project::ProjectMeta{1, {}}));
  EXPECT_TRUE(empty_project->repositories.empty() && empty_project->dependencies.empty() &&
              empty_project->locked.empty() && empty_project->other_keys.empty());

  // `launcher` is no field of the config, so writing it twice is not an error as it would be for
  // `approvals`. The two spellings differ in value and member order, which shows which one is kept
  // and that writing sorts the members.
  auto cfg = config::Config::parse(
      R"({"launcher":{"b":1,"a":{"d":2,"c":3}},"repositories":[["https://r/"]],"z":null,"launcher":{"b":2,"a":1}})");
  ASSERT_TRUE(cfg) << cfg.error().message();
  ASSERT_EQ(cfg->repositories.size(), 1u);
  EXPECT_EQ(cfg->repositories[0], (config::RepoConfig{"https://r/", std::nullopt, std::nullopt, {}}));
  // Three unknown members were read, but the repeated `launcher` takes one place, leaving
  // `launcher` and `z`. An explicit null is kept like other values.
  ASSERT_EQ(cfg->other_keys.size(), 2u);
  EXPECT_EQ(cfg->other_keys.begin()->first, "launcher");  // first position, later value
  // Written back: own keys first, the kept keys after them with sorted members.
  EXPECT_EQ(records::to_text(*cfg).value(),
            R"({"repositories":[{"url":"https://r/"}],"approvals":{"publishers":[],"repositories":[]},)"
            R"("launcher":{"a":1,"b":2},"z":null})");
  // In the config above the nested object was replaced by the later `launcher`, so it never
  // reached the output. Here it stays, and shows that sorting also applies below the first level:
  // `d, c` inside `a` comes out as `c, d`.
  auto nested = config::Config::parse(R"({"launcher":{"b":1,"a":{"d":2,"c":3}}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(
      records::to_text(*nested).value(),
      R"({"repositories":[],"approvals":{"publishers":[],"repositories":[]},"launcher":{"a":{"c":3,"d":2},"b":1}})");

  // Written as the project manifest is saved: empty lock and ETag map left
  // out, an absent repository left out, kept keys last.
  auto saved = project::ProjectManifest::parse(
      R"({"zz":{"b":1,"a":2},"locked":{"p":{"version":"1.0.0"}},"dependencies":{"p":{"version":"^1"}}})");
  ASSERT_TRUE(saved);
  // The input lists its keys in another order, so this also fixes the order of the record's own
  // keys. Not everything empty is left out: `repositories` and the locked package's `dependencies`
  // are written though empty. The text ends with a newline.
  EXPECT_EQ(json::to_pretty_json(*saved),
            "{\n  \"kpm\": {\n    \"spec\": 1\n  },\n  \"repositories\": [],\n  \"dependencies\": {\n"
            "    \"p\": {\n      \"version\": \"^1\"\n    }\n  },\n  \"locked\": {\n    \"p\": {\n"
            "      \"version\": \"1.0.0\",\n      \"dependencies\": {}\n    }\n  },\n  \"zz\": {\n"
            "    \"a\": 2,\n    \"b\": 1\n  }\n}\n");
  // With its last entry gone the whole `locked` key disappears from the output, while the empty
  // `repositories` list remains.
  saved->locked.clear();
  EXPECT_EQ(records::to_text(*saved).value(),
            R"({"kpm":{"spec":1},"repositories":[],"dependencies":{"p":{"version":"^1"}},"zz":{"a":2,"b":1}})");

  auto locked = project::ProjectManifest::parse(R"({"locked":{"a":{"version":"1.0.0","repository":null}}})");
  ASSERT_TRUE(locked);
  // An explicit null for the repository reads the same as leaving it out.
  EXPECT_EQ(*locked->locked.find("a"), (project::LockedPackage{"1.0.0", {}, std::nullopt}));

  auto templ = templates::TemplateDefinition::parse(R"({"kpmTemplate":1,"id":"com.t","base":"b","extra":[1]})");
  ASSERT_TRUE(templ);
  ASSERT_NE(templ->other_keys.find("extra"), nullptr);

  auto entry = repo::CacheEntry::parse(R"({"url":"u","fetchedAt":"t","body":"b"})");
  ASSERT_TRUE(entry);
  // The optional field may be left out by name, yet the array form of the same record needs all
  // four elements, with null in the place of the ETag.
  EXPECT_FALSE(entry->etag);

  auto absent = repo::RawListing::parse("{}");
  ASSERT_TRUE(absent);
  // A listing without `packages` and one with an empty map must stay distinguishable, so the
  // member is an optional map: the first leaves it unset, the second sets it to a map without
  // entries.
  EXPECT_FALSE(absent->packages);
  auto empty = repo::RawListing::parse(R"({"packages":{}})");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->packages);
  EXPECT_TRUE(empty->packages->empty());

  auto pub = repo::Publisher::from_value(records::Object{});
  ASSERT_TRUE(pub);
  EXPECT_EQ(*pub, (repo::Publisher{"", "", false}));
  // No field of a publisher is required, so a short array is taken and the rest keeps its
  // defaults. A cache entry of three elements is refused instead.
  pub = repo::Publisher::from_value(records::parse(R"(["i"])").value());
  ASSERT_TRUE(pub);
  EXPECT_EQ(*pub, (repo::Publisher{"i", "", false}));
}

TEST(KpmRecords, ListedVersionsStayRawUntilTaken) {
  // The version has six members with `name` written twice, one value nested deeper than the limit
  // for built values, and odd spacing, to show what raw keeping preserves.
  const std::string text = R"({"packages":{"com.a":{"versions":{"1.0.0":{)"
                           R"("version":"1.0.0", "name" : "com.a","deep":)" +
                           nested_arrays(200) + R"(,"bad":[1,  2],"kpmType":"tool","name":"com.b"}}}}})";
  auto listing = repo::RawListing::parse(text);
  ASSERT_TRUE(listing) << listing.error().message();
  // Refers into `listing`, which therefore has to outlive each use of `version` below.
  const repo::RawVersion& version = *listing->packages->find("com.a")->versions.find("1.0.0");
  // Five, not six: the second `name` replaced the first.
  ASSERT_EQ(version.size(), 5u);
  EXPECT_EQ(version.find("bad")->text, "[1,  2]");  // exact text
  // Raw text keeps the quotes of a string, so a comparison with the bare name would fail.
  EXPECT_EQ(version.find("name")->text, "\"com.b\"");

  // Each member is parsed on its own, so one that cannot be built is dropped without losing the
  // others. Of the five, `deep` goes; `bad` stays because `[1,  2]` is valid JSON whatever its
  // name says.
  const records::Object parsed = project::collect_parsed_entries(version);
  std::vector<std::string> names;
  for (const auto& m : parsed.members()) names.push_back(m.key);
  EXPECT_EQ(names, (std::vector<std::string>{"bad", "kpmType", "name", "version"}));  // sorted, deep one dropped

  // A member that is not one complete document is left out too.
  repo::RawVersion odd;
  // `1 2` starts with a valid number but has more text after it, so it is dropped. Blanks around a
  // single value, as in the next member, do no harm.
  odd.insert_or_assign("a", records::RawJson{"1 2"});
  odd.insert_or_assign("b", records::RawJson{" true "});
  const records::Object kept = project::collect_parsed_entries(odd);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.members()[0].key, "b");

  // The manifest is read straight from the raw members, so the deep value and the unknown `bad`
  // must not stop it, and the later `name` has to win here too.
  const manifest::PackageManifest m = manifest::PackageManifest::from_listing(version);
  EXPECT_EQ(m.name, "com.b");
  EXPECT_EQ(m.kpm_type, manifest::KpmType::tool);
}

TEST(KpmRecords, MillionLevelsSkippedOrRawButNotBuilt) {
  // Far beyond what one call per level could be expected to survive on an ordinary stack, so
  // skipping and raw capture must not recurse for each bracket.
  const std::size_t depth = 1'000'000;
  const std::string deep = nested_arrays(depth);

  // Under an unknown key of a record that skips such keys.
  auto skipped = repo::CacheEntry::parse(R"({"url":"u","x":)" + deep + R"(,"fetchedAt":"t","body":"b"})");
  // Success means that a skipped value is not held to the nesting limit, while the known fields
  // after it are still read.
  EXPECT_TRUE(skipped) << skipped.error().message();

  // As a raw member of a listed version; taking the version drops it.
  auto raw = repo::RawListing::parse(R"({"packages":{"p":{"versions":{"1":{"d":)" + deep + "}}}}}");
  ASSERT_TRUE(raw) << raw.error().message();
  const repo::RawVersion& version = *raw->packages->find("p")->versions.find("1");
  // Opening and closing brackets are both in the text, hence 2,000,000 bytes.
  EXPECT_EQ(version.find("d")->text.size(), 2 * depth);
  // `d` is the version's sole member and too deep to build, so nothing is left; the result is an
  // empty object, not an error.
  EXPECT_TRUE(project::collect_parsed_entries(version).empty());

  // Built values keep the limit: the document is level 1, so the 127th
  // bracket opens level 128.
  const std::string prefix = R"({"name":)";
  auto built = repo::RawListing::parse(prefix + deep + "}");
  ASSERT_FALSE(built);
  // The prefix `{"name":` is 8 bytes long, so the 127th bracket stands at column 8 + 127 = 135.
  EXPECT_EQ(built.error().message(),
            "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));
  // The config fails at the same column as the listing, so both count levels alike.
  auto kept = config::Config::parse(prefix + deep + "}");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message(), "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));

  // 126 levels inside the document still read.
  EXPECT_TRUE(repo::RawListing::parse(prefix + nested_arrays(126) + "}"));
}

}  // namespace
