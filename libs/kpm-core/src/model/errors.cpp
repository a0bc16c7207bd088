/*
 * Turns failures into values and values into text. The Error factories wrap each kind of failure
 * in one variant, and Error::message picks the wording by the alternative held. Lists of issues or
 * remote reasons become indented bullets through their own text methods. A separate search looks
 * through a JSON value for one particular reason code.
 */
#include "kpm-core/errors.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <base/ascii.hpp>
#include <records/utf8.hpp>
#include <records/value.hpp>

namespace kpm_core::errors {

namespace {

// Indexed by the numeric value of IssueCode, so the order must match the enum exactly. An entry
// inserted in only one of the two places would shift the text of the codes after it.
constexpr std::array<std::string_view, issue_code_count> issue_code_texts = {
    "invalid_json",
    "missing_field",
    "invalid_field",
    "invalid_name",
    "invalid_version",
    "build_metadata",
    "too_long",
    "invalid_unity",
    "invalid_range",
    "upm_dependency_not_exact",
    "invalid_kpm_type",
    "template_type_mismatch",
    "sdk_without_tolmek_version",
    "min_kpm_too_new",
    "mpm_dependencies",
    "registry_field",
    "not_a_zip",
    "absolute_path",
    "parent_segment",
    "symlink",
    "entry_too_large",
    "nested_archive",
    "name_collision",
    "missing_meta",
    "no_root_manifest",
    "manifest_mismatch",
    "missing_packages",
    "version_key_mismatch",
    "missing_zip_sha256",
};

// Paths are bytes here; messages end up in JSON, so bytes that are not UTF-8
// are shown as U+FFFD, one per bad sequence.
std::string path_text(const std::filesystem::path& path) { return records::utf8_lossy(path.native()); }

// Works for any range whose items have text(), here Issue and RemoteReason. Line breaks go between
// items only, so an empty list gives an empty string and the result never ends in a newline.
std::string bulleted(const auto& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += '\n';
    out += "  - ";
    out += item.text();
  }
  return out;
}

// True when an object at any depth has a `reason`, `error` or `code` member whose string equals
// the code below, ignoring ASCII case. An explicit stack replaces recursion, so deeply nested
// input cannot exhaust the call stack. The stack holds pointers into `root`, which must stay
// unchanged during the walk.
bool find_reason(const records::Value& root) {
  std::vector<const records::Value*> stack{&root};
  std::vector<const records::Member*> members;
  while (!stack.empty()) {
    const records::Value* value = stack.back();
    stack.pop_back();
    if (value->is_object()) {
      // Members in name order; pushed in reverse so the first is visited first.
      members.clear();
      for (const auto& m : value->as_object().members()) members.push_back(&m);
      std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
      for (const records::Member* m : members) {
        // The member name must match exactly; only the value is compared without regard to case.
        if ((m->key == "reason" || m->key == "error" || m->key == "code") && m->value.is_string() &&
            base::iequals(m->value.as_string(), "account_not_registered")) {
          return true;
        }
      }
      for (auto it = members.rbegin(); it != members.rend(); ++it) stack.push_back(&(*it)->value);
    } else if (value->is_array()) {
      const auto& items = value->as_array();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(&*it);
    }
  }
  return false;
}

}  // namespace

std::string display_path(const std::filesystem::path& path) { return path_text(path); }

std::string_view as_str(TrustLevel level) {
  switch (level) {
    case TrustLevel::official: return "official";
    case TrustLevel::verified: return "verified";
    case TrustLevel::community: return "community";
    case TrustLevel::third_party: return "third-party";
  }
  // Reached only by a value outside the enum, which then reads as third-party. With no default
  // label in the switch, compilers can warn when a new level is left out.
  return "third-party";
}

std::string_view as_str(IssueCode code) {
  const auto index = static_cast<std::size_t>(code);
  // A code past the end of the table gives an empty view instead of reading out of bounds.
  return index < issue_code_texts.size() ? issue_code_texts[index] : std::string_view{};
}

std::string Issue::text() const {
  if (field) return fmt::format("{} ({}): {}", as_str(code), *field, message);
  return fmt::format("{}: {}", as_str(code), message);
}

// The field is set even when `field` is empty, and text() would then print `()`. For an issue
// about the whole document, use push_back with std::nullopt.
void Issues::push(IssueCode code, std::string_view field, std::string_view message) {
  push_back(Issue{std::string(message), std::string(field), code});
}

std::string RemoteReason::text() const {
  if (path) return fmt::format("{} ({}): {}", code, *path, message);
  return fmt::format("{}: {}", code, message);
}

IoError IoError::from_errno(int errnum) { return IoError{std::error_code(errnum, std::system_category()), {}}; }

IoError IoError::other(std::string text) { return IoError{{}, std::move(text)}; }

// Custom text wins over the code, so an error made by `other` never shows its default, zero code.
std::string IoError::text() const {
  if (!custom.empty()) return custom;
  // The system's own description; std::error_code::message would do the same
  // but is not promised to use strerror.
  std::array<char, 256> buf{};
  // This is the GNU strerror_r: it returns the text to use, which may be a static string and not
  // `buf`. Reading `buf` instead could give an empty description.
  const char* description = strerror_r(code.value(), buf.data(), buf.size());
  return fmt::format("{} (os error {})", description, code.value());
}

Error Error::io(std::error_code code, std::filesystem::path path) {
  return Error(Io{IoError{code, {}}, std::move(path)});
}

Error Error::io(IoError io, std::filesystem::path path) { return Error(Io{std::move(io), std::move(path)}); }

Error Error::message(std::string text) { return Error(Message{std::move(text)}); }

Error Error::rejected(std::string text) { return Error(Rejected{std::move(text)}); }

Error Error::invalid(std::string what, Issues issues) { return Error(Invalid{std::move(what), std::move(issues)}); }

// std::visit needs an overload for each alternative of value_, so a new kind of error does not
// compile until it has its wording here. This overload formats the error; the static one that
// takes a string creates a Message.
std::string Error::message() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return fmt::format("{}: {}", path_text(e.path), e.io.text()); }
    std::string operator()(const Json& e) const { return fmt::format("{}: {}", e.path, e.message); }
    std::string operator()(const Invalid& e) const {
      // An invalid manifest reads, for example, as `invalid package.json:`, then on the next line
      // "  - missing_field (name): `name` is required".
      return fmt::format("invalid {}:\n{}", e.what, bulleted(e.issues));
    }
    std::string operator()(const Network& e) const { return fmt::format("{}: {}", e.url, e.message); }
    std::string operator()(const Http& e) const {
      if (e.detail.empty()) return fmt::format("{}: HTTP {}", e.url, e.status);
      return fmt::format("{}: HTTP {}: {}", e.url, e.status, e.detail);
    }
    std::string operator()(const HashMismatch& e) const {
      return fmt::format("SHA-256 mismatch for {}: expected {}, got {}", e.name, e.expected, e.actual);
    }
    std::string operator()(const Signature& e) const {
      return fmt::format("signature check failed for {}: {}", e.name, e.reason);
    }
    std::string operator()(const Resolve& e) const { return e.text; }
    std::string operator()(const Unauthorized& e) const { return e.text; }
    std::string operator()(const Message& e) const { return e.text; }
    std::string operator()(const Accelerator& e) const { return e.text; }
    std::string operator()(const NotApproved& e) const {
      return fmt::format(
          "{} ({} from {}) is not yet approved. Packages run Editor code when Unity imports them. "
          "Approve its source, or pass --allow-unverified",
          e.package, as_str(e.level), e.source);
    }
    std::string operator()(const Registry& e) const {
      if (e.reasons.empty()) return e.message;
      return fmt::format("{}\n{}", e.message, bulleted(e.reasons));
    }
    std::string operator()(const Rejected& e) const { return e.text; }
  };
  return std::visit(Visitor{}, value_);
}

bool find_remote_reason(const records::Value& value) { return find_reason(value); }

}  // namespace kpm_core::errors
