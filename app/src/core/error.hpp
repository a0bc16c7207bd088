#pragma once
// A failure a caller can branch on: its kind, and the words the log and the
// page receive. Each module names its kinds in an enum of its own
// (`using InstallDirError = core::Error<InstallDirFailure>;`); a caller that
// only reports the failure passes `text` on unchanged.
//
//   if (!claimed && claimed.error().kind == install_dir::InstallDirFailure::busy) ...

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orvane::core {

// Between a failure's context and its cause: "context: cause".
inline constexpr std::string_view context_separator = ": ";

template <class Kind>
  requires std::is_enum_v<Kind>
struct Error {
  Kind kind;
  std::string text;

  const std::string& message() const { return text; }

  // The same failure told one layer up: "context: cause".
  Error within(std::string_view context) const& {
    return {kind, std::string(context).append(context_separator).append(text)};
  }
  Error within(std::string_view context) && {
    text.insert(0, std::string(context).append(context_separator));
    return std::move(*this);
  }

  bool operator==(const Error&) const = default;
};

template <class Kind>
  requires std::is_enum_v<Kind>
std::unexpected<Error<Kind>> fail(Kind kind, std::string text) {
  return std::unexpected(Error<Kind>{kind, std::move(text)});
}

// The words of a failure: the text itself, or what its type says of it.
inline std::string text_of(const std::string& error) { return error; }
template <class E>
  requires requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string_view>;
  }
std::string text_of(const E& error) {
  return std::string(error.message());
}

// A failure as text alone, for a caller that reports it and never branches.
template <class T, class Kind>
std::expected<T, std::string> as_text(std::expected<T, Error<Kind>> result) {
  if (!result) return std::unexpected(std::move(result.error().text));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

}  // namespace orvane::core
