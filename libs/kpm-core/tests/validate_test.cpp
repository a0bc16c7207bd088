/*
 * Pins down how a package.json is checked, read and rewritten for packing, including the exact
 * text and order of the findings. Strict checking goes through validate or check_package_json and
 * returns errors and warnings, while parse_package_json reads the same text leniently and drops
 * values it cannot use. The parsed manifest keeps its source members in raw, which
 * normalize_for_pack turns into the packed form. Most strict cases start from one valid manifest
 * and override a few members, so each expected error comes from the override alone. Several
 * expectations depend on the library version being 1.0.2 and change with it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/json.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/registry.hpp"

namespace {

using kpm_core::manifest::Author;
using kpm_core::manifest::CheckResult;
using kpm_core::manifest::KpmType;
using kpm_core::manifest::PackageManifest;
using kpm_core::manifest::StringMap;
using kpm_core::manifest::check_package_json;
using kpm_core::manifest::min_kpm_satisfied;
using kpm_core::manifest::normalize_for_pack;
using kpm_core::manifest::parse_package_json;
using kpm_core::manifest::validate;
using kpm_core::errors::Issue;
using kpm_core::errors::IssueCode;
using kpm_core::errors::Issues;

// A manifest that passes every check, with `extra` members merged over it.
std::string valid_with(const std::string& extra) {
  // The extra members come after these, so an override such as a second "name" makes a duplicate
  // key, and the tests rely on the later one winning. Pass the members without braces or a leading
  // comma.
  std::string base =
      R"("name":"com.example.pkg","version":"1.0.0","displayName":"Pkg","description":"d","unity":"2022.3",)"
      R"("author":{"name":"Jane"},"license":"MIT")";
  return "{" + base + (extra.empty() ? "" : "," + extra) + "}";
}

// Flattens findings to "code (path): message", keeping their order, so one comparison covers code,
// path, wording and sequence. A finding about the whole document has no path part.
std::vector<std::string> texts(const Issues& issues) {
  std::vector<std::string> out;
  for (const Issue& i : issues) out.push_back(i.text());
  return out;
}

TEST(Validate, EmptyObjectGivesTheSevenMissingFields) {
  // Passing an object directly skips JSON parsing. The missing fields are reported in a fixed
  // order, since an empty object has no order of its own.
  const CheckResult r = validate(records::Object{});
  EXPECT_EQ(texts(r.errors), (std::vector<std::string>{
                                 "missing_field (name): `name` is required",
                                 "missing_field (version): `version` is required",
                                 "missing_field (displayName): `displayName` is required",
                                 "missing_field (description): `description` is required",
                                 "missing_field (unity): `unity` is required",
                                 "missing_field (author): `author` is required",
                                 "missing_field (license): `license` is required",
                             }));
  EXPECT_TRUE(r.warnings.empty());
  // The unmodified base must be free of errors, or every case built on it would show extra ones.
  EXPECT_TRUE(check_package_json(valid_with("")).errors.empty());
}

TEST(Validate, FindingsPerKey) {
  struct Case {
    std::string extra;  // JSON members replacing those of the valid manifest
    // The complete list in the order reported; empty means the manifest is accepted. Warnings are
    // not compared in these cases.
    std::vector<std::string> errors;
  };
  // 211 letters plus the four of ".bcd" is one over the limit of 214.
  std::string long_name = std::string(211, 'a') + ".bcd";  // 215 bytes
  std::string long_description(2001, 'x');
  std::string max_description;
  // Each round adds one two-byte character. The text is accepted at 4000 bytes while 2001 plain
  // letters are refused, which shows that the description limit counts characters and not bytes.
  for (int i = 0; i < 2000; ++i) max_description += "\xC3\xA9";  // 2000 characters, 4000 bytes
  // A present value of the wrong type is invalid_field, not missing_field, even when it is null.
  // One fault must not set off a second: an unknown kpmType gives no template mismatch, and a null
  // tolmekVersion under sdk gives only the type error. Dependency findings follow document order,
  // so c comes before b, and the exact version of a passes. Names in legacyPackages may have
  // capitals, unlike the package's own name, but may not start with a dot. For minKpm, 1.0.2
  // equals the running version and passes while 1.0.3 is too new.
  const std::vector<Case> cases = {
      {R"("name":")" + long_name + R"(")", {"too_long (name): `name` is longer than 214 characters"}},
      {R"("name":"Com.Example")", {"invalid_name (name): `name` must be lower-case reverse-DNS from [a-z0-9._-]"}},
      {R"("name":"com..example")", {"invalid_name (name): `name` must be lower-case reverse-DNS from [a-z0-9._-]"}},
      {R"("name":".com.example")", {"invalid_name (name): `name` must be lower-case reverse-DNS from [a-z0-9._-]"}},
      {R"("name":"com.example.")", {"invalid_name (name): `name` must be lower-case reverse-DNS from [a-z0-9._-]"}},
      {R"("name":"com.example-pkg_2")", {}},
      {R"("name":7)", {"invalid_field (name): `name` must be a string"}},
      {R"("version":"1.0.0+build")", {"build_metadata (version): build metadata (`+...`) is not allowed in a version"}},
      {R"("version":"1.0")", {"invalid_version (version): `1.0` is not a Semver 2.0 version"}},
      {R"("displayName":null)", {"invalid_field (displayName): `displayName` must be a string"}},
      {R"("description":")" + long_description + R"(")",
       {"too_long (description): `description` is longer than 2000 characters"}},
      {R"("description":")" + max_description + R"(")", {}},
      {R"("unity":"2022.3.1f1")",
       {"invalid_unity (unity): `unity` must be major.minor, e.g. 6000.5 (a release suffix goes in `unityRelease`)"}},
      {R"("unity":"2022")",
       {"invalid_unity (unity): `unity` must be major.minor, e.g. 6000.5 (a release suffix goes in `unityRelease`)"}},
      {R"("unityRelease":"22f1")", {}},
      {R"("unityRelease":"f1")", {"invalid_unity (unityRelease): `unityRelease` must look like 9f1"}},
      {R"("unityRelease":"22")", {"invalid_unity (unityRelease): `unityRelease` must look like 9f1"}},
      {R"("author":"Jane")", {"invalid_field (author): `author` must be an object with a `name`"}},
      {R"("author":{"name":"  "})", {"invalid_field (author.name): `author.name` is required"}},
      {R"("author":{"url":"u"})", {"invalid_field (author.name): `author.name` is required"}},
      {R"("license":" ")", {"invalid_field (license): `license` must be an SPDX identifier"}},
      {R"("dependencies":{"c":7,"b":"^1.0.0","a":"1.0.0"})",
       {"invalid_field (dependencies.c): `dependencies.c` must be a string",
        "upm_dependency_not_exact (dependencies.b): UPM dependency `b` must be an exact version, not `^1.0.0`"}},
      {R"("dependencies":[])", {"invalid_field (dependencies): `dependencies` must be an object of name to string"}},
      {R"("kpmDependencies":{"x":"^^1"},"kpmExternalDependencies":{"y":" "})",
       {"invalid_range (kpmDependencies.x): `^^1` is not a semver range",
        "invalid_range (kpmExternalDependencies.y): ` ` is not a semver range"}},
      {R"("tolmekVersion":"nope")", {"invalid_range (tolmekVersion): `nope` is not a semver range"}},
      {R"("type":"template")",
       {"template_type_mismatch (kpmType): `kpmType: template` and UPM `type: template` must agree"}},
      {R"("kpmType":"template")",
       {"template_type_mismatch (kpmType): `kpmType: template` and UPM `type: template` must agree"}},
      {R"("kpmType":"template","type":"template")", {}},
      {R"("kpmType":"Template","type":"template")",
       {"invalid_kpm_type (kpmType): `kpmType` `Template` is not one of sdk, library, tool, template, content"}},
      {R"("kpmType":"sdk")", {"sdk_without_tolmek_version (tolmekVersion): `kpmType: sdk` requires `tolmekVersion`"}},
      {R"("kpmType":"sdk","tolmekVersion":null)", {"invalid_field (tolmekVersion): `tolmekVersion` must be a string"}},
      {R"("kpmType":"sdk","tolmekVersion":">=1.2")", {}},
      {R"("legacyFolders":{"Assets/Old":1},"legacyFiles":"x")",
       {"invalid_field (legacyFolders.Assets/Old): `legacyFolders.Assets/Old` must be a string",
        "invalid_field (legacyFiles): `legacyFiles` must be an object of name to string"}},
      {R"("legacyPackages":["ok.name",".bad"])",
       {"invalid_field (legacyPackages): `legacyPackages` must be an array of package names"}},
      {R"("legacyPackages":["ok.name","Also_OK"])", {}},
      {R"("minKpm":"1.0.2")", {}},
      {R"("minKpm":"1.0.3")", {"min_kpm_too_new (minKpm): this package needs kpm-core 1.0.3 or later; this is 1.0.2"}},
      {R"("minKpm":"1.0.2+x")", {"invalid_version (minKpm): `minKpm` must be a plain semver version"}},
  };
  for (const Case& c : cases) {
    const CheckResult r = check_package_json(valid_with(c.extra));
    // A failing case does not stop the loop, and the printed members tell which one it was.
    EXPECT_EQ(texts(r.errors), c.errors) << c.extra;
  }
}

TEST(Validate, Warnings) {
  // Both fields share a single warning. It lists them as url, yanked although the input has yanked
  // first, and its path is the first name listed.
  CheckResult r = check_package_json(valid_with(R"("yanked":true,"url":"u")"));
  EXPECT_EQ(texts(r.warnings),
            (std::vector<std::string>{
                "registry_field (url): registry-owned fields are set and will be removed: url, yanked"}));
  // The old key is still checked, and its error names the key as written. The rename warning
  // appears even though kpmDependencies is present too.
  r = check_package_json(valid_with(R"("mpmDependencies":{"a":"~~1"},"kpmDependencies":{})"));
  EXPECT_EQ(texts(r.errors),
            (std::vector<std::string>{"invalid_range (mpmDependencies.a): `~~1` is not a semver range"}));
  EXPECT_EQ(
      texts(r.warnings),
      (std::vector<std::string>{
          "mpm_dependencies (mpmDependencies): `mpmDependencies` is renamed to `kpmDependencies` in the packed manifest"}));
}

TEST(CheckPackageJson, DocumentLevel) {
  // Valid JSON that is not an object gets its own message, without a position.
  CheckResult r = check_package_json("[1]");
  EXPECT_EQ(texts(r.errors), (std::vector<std::string>{"invalid_json: package.json is not a JSON object"}));
  // The text is 8 bytes long and ends where a value should start, hence column 8.
  r = check_package_json("{\"name\":");
  EXPECT_EQ(texts(r.errors), (std::vector<std::string>{"invalid_json: EOF while parsing a value at line 1 column 8"}));
  // A leading byte order mark is skipped before parsing.
  r = check_package_json("\xEF\xBB\xBF" + valid_with(""));
  EXPECT_TRUE(r.errors.empty());
}

TEST(PackageJson, LenientReading) {
  // Almost every member here is unusual in some way, yet reading succeeds; the checks below show
  // what each one falls back to.
  auto m = parse_package_json(
      "\xEF\xBB\xBF"
      R"({"name":"com.a","version":"1.0.0","kpmType":"Template","dependencies":{"x":"1.0.0","y":2},)"
      R"("mpmDependencies":{"v":"^1"},"kpmDependencies":{"k":"^2"},"author":"Jane","legacyPackages":["a",1,"b"],)"
      R"("unity":5,"legacyFolders":{"Assets/A":"guid"}})");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->name, "com.a");
  // The match is case-sensitive, so "Template" is unknown and falls back to library.
  EXPECT_EQ(m->kpm_type, KpmType::library);
  // One non-string value, the 2 of y, empties the whole map, including the good entry x. The
  // legacyPackages array behaves differently and loses only its bad element.
  EXPECT_TRUE(m->dependencies.empty());
  // When both keys are present, kpmDependencies is used alone and nothing is merged from the old
  // key, so the flag below stays false.
  EXPECT_EQ(m->kpm_dependencies, (StringMap{{"k", "^2"}}));
  EXPECT_FALSE(m->from_mpm_dependencies);
  // A plain string is taken as the author's name, with the other two parts absent.
  EXPECT_EQ(m->author, (Author{"Jane", std::nullopt, std::nullopt}));
  EXPECT_EQ(m->legacy_packages, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m->legacy_folders, (StringMap{{"Assets/A", "guid"}}));
  EXPECT_FALSE(m->unity);
  // All ten source members survive in raw, in order and including those the typed fields rejected.
  // The size is asserted first because the next line indexes into it.
  ASSERT_EQ(m->raw.members().size(), 10u);
  EXPECT_EQ(m->raw.members()[3].key, "dependencies");

  // With only the old key present, its entries land in kpm_dependencies and the flag records where
  // they came from. A missing name reads as empty text and is no failure here.
  auto v = parse_package_json(R"({"mpmDependencies":{"v":"^1"},"author":{"name":"J","email":"e@x"}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kpm_dependencies, (StringMap{{"v", "^1"}}));
  EXPECT_TRUE(v->from_mpm_dependencies);
  EXPECT_EQ(v->name, "");
  EXPECT_EQ(v->author, (Author{"J", std::nullopt, "e@x"}));

  auto absent = parse_package_json("{}");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->kpm_type, KpmType::library);
  EXPECT_FALSE(absent->author);

  // Lenient reading still needs an object at the top. The failure message is a heading with one
  // line per issue, and its wording differs from that of check_package_json for the same kind of
  // input.
  auto bad = parse_package_json("[]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "invalid package.json:\n  - invalid_json: invalid type: sequence, expected a map at line 1 column 1");
}

TEST(PackageJson, NormalizeForPack) {
  // The old key sits between two others to show that it is renamed in place: the output keeps
  // name, kpmDependencies, version in that order, and zipSHA256 is removed.
  auto m = parse_package_json(R"({"name":"a","mpmDependencies":{"b":"^1"},"zipSHA256":"00","version":"1.0.0"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(kpm_core::json::to_pretty_json(normalize_for_pack(*m)),
            "{\n  \"name\": \"a\",\n  \"kpmDependencies\": {\n    \"b\": \"^1\"\n  },\n  \"version\": \"1.0.0\"\n}\n");
  // With both keys present the old one is dropped, not merged, and the three registry-owned fields
  // go too, which leaves one member of the five.
  auto both = parse_package_json(
      R"({"mpmDependencies":{"b":"^1"},"kpmDependencies":{"c":"^2"},"signature":"s","headers":[],"url":"u"})");
  ASSERT_TRUE(both);
  const records::Object packed = normalize_for_pack(*both);
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_EQ(packed.members()[0].key, "kpmDependencies");
  // Compares the values behind the two pointers: the dependency map must pass through unchanged.
  EXPECT_EQ(*packed.find("kpmDependencies"), *both->raw.find("kpmDependencies"));
}

TEST(PackageJson, MinKpmAndUserAgent) {
  // Sets just the minimum on an otherwise default manifest, so nothing else can affect the answer.
  auto with_min = [](const char* text) {
    PackageManifest m;
    m.min_kpm = text;
    return min_kpm_satisfied(m);
  };
  // A manifest without a minimum is satisfied by any version.
  EXPECT_TRUE(min_kpm_satisfied(PackageManifest{}));
  EXPECT_TRUE(with_min("1.0.2"));
  EXPECT_TRUE(with_min("0.9.0"));
  EXPECT_FALSE(with_min("1.0.3"));
  EXPECT_FALSE(with_min("2.0.0-beta"));
  // Text that is not a full version counts as not satisfied; it is not ignored.
  EXPECT_FALSE(with_min("1.0"));
  // A prerelease sorts below its release, so 1.0.2 meets a minimum of 1.0.2-rc.1.
  EXPECT_TRUE(with_min("1.0.2-rc.1"));
  EXPECT_EQ(kpm_core::registry::user_agent(), "kpm/1.0.2");
}

}  // namespace
