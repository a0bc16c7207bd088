/*
 * Reads package.json into a PackageManifest and, separately, checks it for problems. Reading is
 * lenient: a field of the wrong type counts as absent or empty, and the object is kept in `raw`.
 * Checking works on the JSON object itself, since the lenient reader has already lost what was
 * wrong, and gathers issues instead of stopping at the first. normalize_for_pack also works from
 * `raw`, so changes to the typed fields do not reach the packed manifest.
 */
#include "kpm-core/manifest.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "kpm-core/project.hpp"
#include "kpm-core/semver.hpp"
#include "support/text.hpp"

namespace kpm_core::manifest {

using errors::IssueCode;
using errors::Issues;
using records::Object;
using records::Value;

namespace {

constexpr std::size_t name_limit = 214;
constexpr std::size_t description_limit = 2000;

// Position is the enum value: as_str indexes with it and parse_kpm_type casts back from it. Keep
// this order equal to that of KpmType.
constexpr std::array<std::string_view, 5> kpm_type_names = {"sdk", "library", "tool", "template", "content"};

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_name_punct(char c) { return c == '.' || c == '_' || c == '-'; }

std::string_view strip_bom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes;
}

// A missing key and a value of another type look the same to the caller. require_string is the
// variant that reports the wrong type.
std::optional<std::string> string_of(const Object& object, std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Every value a string, or the whole map reads as empty.
StringMap string_map(const Object& object, std::string_view key) {
  StringMap out;
  const Value* v = object.find(key);
  if (v == nullptr || !v->is_object()) return out;
  for (const auto& member : v->as_object().members()) {
    // One bad value discards the entries gathered so far too, so `{"a": "1", "b": 2}` reads as
    // empty and not as a partial map.
    if (!member.value.is_string()) return {};
    out.insert_or_assign(member.key, member.value.as_string());
  }
  return out;
}

std::optional<Author> author_of(const Object& object) {
  const Value* v = object.find("author");
  if (v == nullptr) return std::nullopt;
  // A plain string is taken whole as the name. validate is stricter and accepts only the object
  // form.
  if (v->is_string()) return Author{v->as_string(), std::nullopt, std::nullopt};
  if (!v->is_object()) return std::nullopt;
  const Object& a = v->as_object();
  return Author{string_of(a, "name"), string_of(a, "url"), string_of(a, "email")};
}

// Members sorted by name, as the strict check reads objects.
std::vector<const records::Member*> sorted_members(const Object& object) {
  std::vector<const records::Member*> out;
  out.reserve(object.size());
  for (const auto& m : object.members()) out.push_back(&m);
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
  return out;
}

// The version this kpm is, parsed once.
const semver::Version& own_version() {
  // The result is dereferenced unchecked, so kpm_version must be a valid semver version.
  static const semver::Version v = *semver::parse_version(kpm_version);
  return v;
}

}  // namespace

std::string_view as_str(KpmType type) { return kpm_type_names[static_cast<std::size_t>(type)]; }

std::optional<KpmType> parse_kpm_type(std::string_view text) {
  for (std::size_t i = 0; i < kpm_type_names.size(); ++i) {
    if (kpm_type_names[i] == text) return static_cast<KpmType>(i);
  }
  return std::nullopt;
}

namespace {

// Every member but `raw`.
PackageManifest read_members(const Object& object) {
  PackageManifest m;
  m.name = string_of(object, "name").value_or("");
  m.version = string_of(object, "version").value_or("");
  m.dependencies = string_map(object, "dependencies");
  // The new key wins by its presence alone: if `kpmDependencies` exists but is malformed, the map
  // is empty and `mpmDependencies` is still not consulted.
  if (object.contains("kpmDependencies")) {
    m.kpm_dependencies = string_map(object, "kpmDependencies");
  } else if (object.contains("mpmDependencies")) {
    m.kpm_dependencies = string_map(object, "mpmDependencies");
    m.from_mpm_dependencies = true;
  }
  m.kpm_external_dependencies = string_map(object, "kpmExternalDependencies");
  m.legacy_folders = string_map(object, "legacyFolders");
  m.legacy_files = string_map(object, "legacyFiles");
  if (const Value* v = object.find("legacyPackages"); v != nullptr && v->is_array()) {
    for (const Value& e : v->as_array()) {
      // Here a bad element is skipped on its own, unlike in string_map, where it empties the whole
      // result.
      if (e.is_string()) m.legacy_packages.push_back(e.as_string());
    }
  }
  m.display_name = string_of(object, "displayName");
  m.description = string_of(object, "description");
  m.unity = string_of(object, "unity");
  m.unity_release = string_of(object, "unityRelease");
  m.author = author_of(object);
  m.license = string_of(object, "license");
  m.tolmek_version = string_of(object, "tolmekVersion");
  m.type = string_of(object, "type");
  m.min_kpm = string_of(object, "minKpm");
  // An unknown type falls back to library so that the manifest can still be read; check_kpm_type
  // reports it as an error.
  if (auto t = string_of(object, "kpmType")) m.kpm_type = parse_kpm_type(*t).value_or(KpmType::library);
  return m;
}

}  // namespace

PackageManifest PackageManifest::from_json(const Object& object) {
  PackageManifest m = read_members(object);
  m.raw = object;
  return m;
}

PackageManifest PackageManifest::from_json(Object&& object) {
  // The members must be read before the move, which may leave `object` without its contents.
  PackageManifest m = read_members(object);
  m.raw = std::move(object);
  return m;
}

PackageManifest PackageManifest::from_listing(const Object& version) { return from_json(version); }

PackageManifest PackageManifest::from_listing(const records::OrderedMap<records::RawJson>& version) {
  return from_json(project::collect_parsed_entries(version));
}

// Fails only when the text does not parse as a JSON object. Wrong or missing fields pass through
// as empty values, so a caller that needs a valid manifest must run validate or check_package_json
// as well.
std::expected<PackageManifest, errors::Error> parse_package_json(std::string_view bytes) {
  auto object = records::from_text<Object>(strip_bom(bytes));
  if (!object) {
    Issues issues;
    issues.push_back(errors::Issue{object.error().message(), std::nullopt, IssueCode::invalid_json});
    return std::unexpected(errors::Error::invalid("package.json", std::move(issues)));
  }
  return PackageManifest::from_json(*object);
}

// Removes the registry-owned keys and renames `mpmDependencies` to `kpmDependencies`; other
// members are copied unchanged. When both keys are present the old one is dropped, the same
// preference read_members has.
Object normalize_for_pack(const PackageManifest& manifest) {
  const bool has_kpm = manifest.raw.contains("kpmDependencies");
  Object out;
  for (const auto& member : manifest.raw.members()) {
    if (std::ranges::find(registry_owned_keys, member.key) != std::end(registry_owned_keys)) continue;
    if (member.key == "mpmDependencies") {
      // Without this test, the old map could overwrite the new one, depending on which came first.
      if (!has_kpm) out.set("kpmDependencies", member.value);
      continue;
    }
    out.set(member.key, member.value);
  }
  return out;
}

bool min_kpm_satisfied(const PackageManifest& manifest) {
  if (!manifest.min_kpm) return true;
  auto needed = semver::parse_version(*manifest.min_kpm);
  // A requirement that cannot be parsed counts as not met, so a malformed `minKpm` refuses the
  // package instead of letting it through.
  if (!needed) return false;
  return own_version() >= *needed;
}

// Looser than is_reverse_dns_name: capitals are allowed and no dot is required, so `MyTool`
// passes. Slashes, a leading or trailing dot and the empty name do not.
bool is_safe_name(std::string_view name) {
  if (name.empty() || name.size() > name_limit) return false;
  if (name.front() == '.' || name.back() == '.') return false;
  for (const char c : name) {
    if (!(is_lower_or_digit(c) || (c >= 'A' && c <= 'Z') || is_name_punct(c))) return false;
  }
  return true;
}

// Needs at least two non-empty parts separated by dots. `com.example.tool` passes; `tool` has no
// dot, `com..tool` has an empty part, and `com.tool.` fails the final test on `previous`. An empty
// name fails because has_dot stays false.
bool is_reverse_dns_name(std::string_view name) {
  if (name.size() > name_limit) return false;
  bool has_dot = false;
  char previous = '.';  // a leading dot is an empty first part
  for (const char c : name) {
    if (!(is_lower_or_digit(c) || is_name_punct(c))) return false;
    if (c == '.') {
      if (previous == '.') return false;
      has_dot = true;
    }
    previous = c;
  }
  return has_dot && previous != '.';
}

// A missing key gives nullopt without an issue, because required keys are reported once by
// check_required_fields. A value of the wrong type adds an issue here, so callers need only handle
// the string case.
std::optional<std::string> require_string(Issues& issues, const Object& object, std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    issues.push(IssueCode::invalid_field, key, fmt::format("`{}` must be a string", key));
    return std::nullopt;
  }
  return v->as_string();
}

// nullopt means the key is absent or not an object. Otherwise the string entries are returned in
// name order and each other entry adds its own issue, so one bad value does not hide problems in
// the rest.
std::optional<std::vector<std::pair<std::string, std::string>>> check_string_map(Issues& issues, const Object& object,
                                                                                 std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_object()) {
    issues.push(IssueCode::invalid_field, key, fmt::format("`{}` must be an object of name to string", key));
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const records::Member* m : sorted_members(v->as_object())) {
    if (m->value.is_string()) {
      out.emplace_back(m->key, m->value.as_string());
    } else {
      // The path names the exact entry, for example `legacyFiles.readme`.
      const std::string field = fmt::format("{}.{}", key, m->key);
      issues.push(IssueCode::invalid_field, field, fmt::format("`{}` must be a string", field));
    }
  }
  return out;
}

namespace {

// The checks run in this order so a manifest's issues read top to bottom as the fields do.

void check_required_fields(Issues& errors, const Object& object) {
  // Tests presence only. A key with a null or otherwise mistyped value passes here and is left to
  // the check for that field.
  for (std::string_view key : {"name", "version", "displayName", "description", "unity", "author", "license"}) {
    if (!object.contains(key)) errors.push(IssueCode::missing_field, key, fmt::format("`{}` is required", key));
  }
}

void check_package_name(Issues& errors, const Object& object) {
  if (auto name = require_string(errors, object, "name")) {
    // Length is tested first because is_reverse_dns_name also refuses long names, and the author
    // would then be told about the wrong problem.
    if (name->size() > name_limit) {
      errors.push(IssueCode::too_long, "name", fmt::format("`name` is longer than {} characters", name_limit));
    } else if (!is_reverse_dns_name(*name)) {
      errors.push(IssueCode::invalid_name, "name", "`name` must be lower-case reverse-DNS from [a-z0-9._-]");
    }
  }
}

void check_package_version(Issues& errors, const Object& object) {
  if (auto version = require_string(errors, object, "version")) {
    if (!semver::parse_version(*version)) {
      // Build metadata gets its own code because a version carrying it can still be valid Semver.
      errors.push(IssueCode::invalid_version, "version", fmt::format("`{}` is not a Semver 2.0 version", *version));
    } else if (version->find('+') != std::string::npos) {
      errors.push(IssueCode::build_metadata, "version", "build metadata (`+...`) is not allowed in a version");
    }
  }
}

void check_display_texts(Issues& errors, const Object& object) {
  (void)require_string(errors, object, "displayName");
  if (auto description = require_string(errors, object, "description")) {
    // Counts characters and not bytes, so text in a multi-byte script gets the same allowance as
    // ASCII.
    if (text::scalar_count(*description) > description_limit) {
      errors.push(IssueCode::too_long, "description",
                  fmt::format("`description` is longer than {} characters", description_limit));
    }
  }
}

void check_unity_fields(Issues& errors, const Object& object) {
  if (auto unity = require_string(errors, object, "unity")) {
    if (!semver::parse_unity_major_minor(*unity)) {
      errors.push(IssueCode::invalid_unity, "unity",
                  "`unity` must be major.minor, e.g. 6000.5 (a release suffix goes in `unityRelease`)");
    }
  }
  if (auto release = require_string(errors, object, "unityRelease")) {
    // The release suffix has no parser of its own here, so it is completed to a whole version:
    // `9f1` is parsed as `0.0.9f1`. Testing `release` as well refuses input that parses but
    // carries no release part.
    auto parsed = semver::UnityVersion::parse(fmt::format("0.0.{}", *release));
    if (!parsed || !parsed->release) {
      errors.push(IssueCode::invalid_unity, "unityRelease", "`unityRelease` must look like 9f1");
    }
  }
}

void check_author_and_license(Issues& errors, const Object& object) {
  if (const Value* author = object.find("author")) {
    if (author->is_object()) {
      const Value* name = author->as_object().find("name");
      // A name of nothing but white space counts as missing.
      if (name == nullptr || !name->is_string() || text::trim(name->as_string()).empty()) {
        errors.push(IssueCode::invalid_field, "author.name", "`author.name` is required");
      }
    } else {
      errors.push(IssueCode::invalid_field, "author", "`author` must be an object with a `name`");
    }
  }
  if (auto license = require_string(errors, object, "license")) {
    if (text::trim(*license).empty()) {
      errors.push(IssueCode::invalid_field, "license", "`license` must be an SPDX identifier");
    }
  }
}

// UPM's own dependencies are exact versions; ours are ranges.
void check_dependency_maps(Issues& errors, const Object& object) {
  // Entries that are not strings were already reported by check_string_map and are left out of the
  // pairs, so no entry gets two issues.
  if (auto deps = check_string_map(errors, object, "dependencies")) {
    for (const auto& [name, version] : *deps) {
      if (!semver::check_semver(version)) {
        errors.push(IssueCode::upm_dependency_not_exact, fmt::format("dependencies.{}", name),
                    fmt::format("UPM dependency `{}` must be an exact version, not `{}`", name, version));
      }
    }
  }
  // Both the new and the old key are checked, although read_members would use only one of them.
  for (std::string_view key : {"kpmDependencies", "mpmDependencies", "kpmExternalDependencies"}) {
    if (auto deps = check_string_map(errors, object, key)) {
      for (const auto& [name, range] : *deps) {
        if (!semver::parse_range(range)) {
          errors.push(IssueCode::invalid_range, fmt::format("{}.{}", key, name),
                      fmt::format("`{}` is not a semver range", range));
        }
      }
    }
  }
}

void warn_old_dependencies_key(Issues& warnings, const Object& object) {
  if (object.contains("mpmDependencies")) {
    warnings.push(IssueCode::mpm_dependencies, "mpmDependencies",
                  "`mpmDependencies` is renamed to `kpmDependencies` in the packed manifest");
  }
}

void check_tolmek_range(Issues& errors, const Object& object) {
  if (auto range = require_string(errors, object, "tolmekVersion")) {
    if (!semver::parse_range(*range)) {
      errors.push(IssueCode::invalid_range, "tolmekVersion", fmt::format("`{}` is not a semver range", *range));
    }
  }
}

void check_kpm_type(Issues& errors, const Object& object) {
  // An absent or non-string `kpmType` is treated as library for the checks below. An unknown name
  // clears `kind`, which skips them, since nothing can be compared with an unrecognised type.
  std::optional<KpmType> kind = KpmType::library;
  if (auto type = require_string(errors, object, "kpmType")) {
    kind = parse_kpm_type(*type);
    if (!kind) {
      errors.push(IssueCode::invalid_kpm_type, "kpmType",
                  fmt::format("`kpmType` `{}` is not one of sdk, library, tool, template, content", *type));
    }
  }
  if (kind) {
    const Value* upm_type = object.find("type");
    const bool upm_template = upm_type != nullptr && upm_type->is_string() && upm_type->as_string() == "template";
    // Either side alone is an error: `type: template` without `kpmType` fails too, because the
    // kind is then library.
    if ((*kind == KpmType::template_) != upm_template) {
      errors.push(IssueCode::template_type_mismatch, "kpmType",
                  "`kpmType: template` and UPM `type: template` must agree");
    }
    // Only presence matters here; check_tolmek_range judges the value.
    if (*kind == KpmType::sdk && !object.contains("tolmekVersion")) {
      errors.push(IssueCode::sdk_without_tolmek_version, "tolmekVersion", "`kpmType: sdk` requires `tolmekVersion`");
    }
  }
}

void check_legacy_fields(Issues& errors, const Object& object) {
  // The legacy maps are checked for their shape only.
  (void)check_string_map(errors, object, "legacyFolders");
  (void)check_string_map(errors, object, "legacyFiles");
  if (const Value* legacy = object.find("legacyPackages")) {
    // An empty array passes. One bad element makes the whole field invalid, with a single issue
    // that does not say which element it was.
    const bool ok = legacy->is_array() && std::ranges::all_of(legacy->as_array(), [](const Value& e) {
                      return e.is_string() && is_safe_name(e.as_string());
                    });
    if (!ok) {
      errors.push(IssueCode::invalid_field, "legacyPackages", "`legacyPackages` must be an array of package names");
    }
  }
}

void check_min_kpm(Issues& errors, const Object& object) {
  if (auto min = require_string(errors, object, "minKpm")) {
    auto needed = semver::parse_version(*min);
    // `+` is refused here as it is for the package's own version. A failed parse also ends in this
    // branch, so the next one can dereference `needed`.
    if (!needed || min->find('+') != std::string::npos) {
      errors.push(IssueCode::invalid_version, "minKpm", "`minKpm` must be a plain semver version");
    } else if (*needed > own_version()) {
      errors.push(IssueCode::min_kpm_too_new, "minKpm",
                  fmt::format("this package needs kpm-core {} or later; this is {}", *min, kpm_version));
    }
  }
}

// Gives one warning for all the keys found. Its field is the first of them in the order of
// registry_owned_keys, not in the order of the manifest.
void warn_registry_owned_keys(Issues& warnings, const Object& object) {
  std::vector<std::string_view> present;
  for (std::string_view key : registry_owned_keys) {
    if (object.contains(key)) present.push_back(key);
  }
  if (!present.empty()) {
    warnings.push(IssueCode::registry_field, present.front(),
                  fmt::format("registry-owned fields are set and will be removed: {}", fmt::join(present, ", ")));
  }
}

}  // namespace

// Runs every check even after errors, so one call reports all the problems found. Only the old
// dependency key and the registry-owned keys give warnings, as normalize_for_pack deals with both.
CheckResult validate(const Object& object) {
  CheckResult result;
  Issues& errors = result.errors;
  Issues& warnings = result.warnings;
  check_required_fields(errors, object);
  check_package_name(errors, object);
  check_package_version(errors, object);
  check_display_texts(errors, object);
  check_unity_fields(errors, object);
  check_author_and_license(errors, object);
  check_dependency_maps(errors, object);
  warn_old_dependencies_key(warnings, object);
  check_tolmek_range(errors, object);
  check_kpm_type(errors, object);
  check_legacy_fields(errors, object);
  check_min_kpm(errors, object);
  warn_registry_owned_keys(warnings, object);
  return result;
}

// Parses to a general value first, so that well-formed JSON of another kind, such as an array,
// gets its own message. Either failure returns at once with a single issue, as there are no fields
// to check.
CheckResult check_package_json(std::string_view bytes) {
  auto value = records::parse(strip_bom(bytes));
  CheckResult result;
  if (!value) {
    result.errors.push_back(errors::Issue{value.error().message(), std::nullopt, IssueCode::invalid_json});
    return result;
  }
  if (!value->is_object()) {
    result.errors.push_back(errors::Issue{"package.json is not a JSON object", std::nullopt, IssueCode::invalid_json});
    return result;
  }
  return validate(value->as_object());
}

}  // namespace kpm_core::manifest
