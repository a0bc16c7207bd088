#pragma once

// The one error type of the package manager, and the validation findings that
// checks gather before they give up.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace records {
class Value;
}

namespace kpm_core::errors {

// How far a package's source is trusted.
enum class TrustLevel : std::uint8_t { official, verified, community, third_party };
std::string_view as_str(TrustLevel level);

enum class IssueCode : std::uint8_t {
  invalid_json,
  missing_field,
  invalid_field,
  invalid_name,
  invalid_version,
  build_metadata,
  too_long,
  invalid_unity,
  invalid_range,
  upm_dependency_not_exact,
  invalid_kpm_type,
  template_type_mismatch,
  sdk_without_tolmek_version,
  min_kpm_too_new,
  mpm_dependencies,
  registry_field,
  not_a_zip,
  absolute_path,
  parent_segment,
  symlink,
  entry_too_large,
  nested_archive,
  name_collision,
  missing_meta,
  no_root_manifest,
  manifest_mismatch,
  missing_packages,
  version_key_mismatch,
  missing_zip_sha256,
};
inline constexpr std::size_t issue_code_count = 29;
std::string_view as_str(IssueCode code);

// What a job stopped by its context's cancel token fails with.
inline constexpr std::string_view job_cancelled = "cancelled";

// A path as messages show it: bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// One validation finding.
struct Issue {
  std::string message;
  std::optional<std::string> field;  // absent for findings about the whole document
  IssueCode code{};

  std::string text() const;
  friend bool operator==(const Issue&, const Issue&) = default;
};

// Findings in the order the checks ran.
class Issues : public std::vector<Issue> {
 public:
  using std::vector<Issue>::vector;
  // Records a finding about `field`.
  void push(IssueCode code, std::string_view field, std::string_view message);
};

// One item of the registry's `reasons` list.
struct RemoteReason {
  std::string code;
  std::optional<std::string> path;
  std::string message;

  std::string text() const;
  friend bool operator==(const RemoteReason&, const RemoteReason&) = default;
};

// A package held back by the approval gate.
struct NotApproved {
  std::string package;
  std::string source;  // shown in the message; may be empty
  std::string repository;
  std::optional<std::string> publisher;
  TrustLevel level{};
};

// An operating-system failure, or a failure of a file operation that carries
// its own text instead of an error number.
struct IoError {
  std::error_code code;
  std::string custom;  // used when not empty

  static IoError from_errno(int errnum);
  static IoError other(std::string text);
  // "No such file or directory (os error 2)", or the custom text.
  std::string text() const;
};

class Error {
 public:
  struct Io {
    IoError io;
    std::filesystem::path path;
  };
  struct Json {
    std::string path;
    std::string message;
  };
  struct Invalid {
    std::string what;
    Issues issues;
  };
  struct Network {
    std::string url;
    std::string message;
  };
  struct Http {
    std::uint16_t status = 0;
    std::string url;
    std::string detail;  // empty when there is none
  };
  struct HashMismatch {
    std::string name;
    std::string expected;
    std::string actual;
  };
  struct Signature {
    std::string name;
    std::string reason;
  };
  struct Resolve {
    std::string text;
    // No loaded listing has the package at all: one that could not be
    // loaded may have it, so the caller names those after the text.
    bool not_offered = false;
  };
  struct Unauthorized {
    std::string text;
  };
  struct Message {
    std::string text;
  };
  struct Accelerator {
    std::string text;
  };
  struct Registry {
    std::optional<std::string> code;
    std::string message;
    std::vector<RemoteReason> reasons;
  };
  struct Rejected {
    std::string text;
  };

  // The alternatives in their fixed order; the index is the variant's number.
  using Value = std::variant<Io, Json, Invalid, Network, Http, HashMismatch, Signature, Resolve, Unauthorized, Message,
                             Accelerator, NotApproved, Registry, Rejected>;
  enum class Kind : std::uint8_t {
    Io,
    Json,
    Invalid,
    Network,
    Http,
    HashMismatch,
    Signature,
    Resolve,
    Unauthorized,
    Message,
    Accelerator,
    NotApproved,
    Registry,
    Rejected,
  };

  // The texts an `Unauthorized` error carries.
  static constexpr std::string_view not_signed_in = "not signed in to the registry: run `kpm login` or set KPM_API_KEY";
  static constexpr std::string_view credential_rejected = "the registry rejected the credential (401)";
  static constexpr std::string_view account_not_registered =
      "this Orvane account is not registered with Tolmek yet: sign in to Tolmek once, then try "
      "again";

  template <typename T>
    requires std::is_constructible_v<Value, T&&>
  Error(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor): implicit by design

  static Error io(std::error_code code, std::filesystem::path path);
  static Error io(IoError io, std::filesystem::path path);
  static Error message(std::string text);
  static Error rejected(std::string text);
  static Error invalid(std::string what, Issues issues);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  Value& value() { return value_; }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The whole user-facing text of the failure.
  std::string message() const;

 private:
  Value value_;
};

// Whether a JSON value says, anywhere inside, that the account is not
// registered: a `reason`, `error` or `code` entry equal to
// "account_not_registered" with ASCII case ignored. The walk keeps its own
// stack, so no nesting depth can exhaust ours.
bool find_remote_reason(const records::Value& value);

}  // namespace kpm_core::errors
