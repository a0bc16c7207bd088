#pragma once
// A command's page parameter: its key, and what its type gives it (the kind
// the page's contract names, whether the key may be left out, the check and
// the decoding). Records add their kind beside the command that reads them:
//
//   template <>
//   struct orvane::ParamKind<boundary::LaunchRequest> {
//     static constexpr std::string_view text = "LaunchRequest";
//   };

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/records.hpp"

namespace orvane {

// A parameter type's kind as the page's contract names it, and whether the
// key may be left out.
template <class T>
struct ParamKind;
template <>
struct ParamKind<std::string> {
  static constexpr std::string_view text = "string";
};
template <>
struct ParamKind<bool> {
  static constexpr std::string_view text = "boolean";
};
template <>
struct ParamKind<std::uint32_t> {
  static constexpr std::string_view text = "u32";
};
template <>
struct ParamKind<std::uint64_t> {
  static constexpr std::string_view text = "u64";
};
template <>
struct ParamKind<std::vector<std::string>> {
  static constexpr std::string_view text = "string[]";
};
// Any JSON, passed on undecoded. The key must be given; null is a value.
template <>
struct ParamKind<records::Value> {
  static constexpr std::string_view text = "json";
};
// Absent or null: none.
template <class T>
struct ParamKind<std::optional<T>> {
  static constexpr std::string_view text = ParamKind<T>::text;
  static constexpr bool optional = true;
};

template <class T>
constexpr bool optional_param() {
  if constexpr (requires { ParamKind<T>::optional; })
    return ParamKind<T>::optional;
  else
    return false;
}

// The reader's description of why a present value is not a T; nothing when it is.
template <class T>
std::optional<std::string> check_param(const records::Value& v) {
  if constexpr (std::is_same_v<T, records::Value>) {
    return std::nullopt;
  } else {
    auto r = records::from_argument<T>(v);
    if (r) return std::nullopt;
    return r.error().message();
  }
}

// A checked value as the body takes it; an absent optional one is none.
template <class T>
T decode_param(const records::Value* v) {
  if constexpr (std::is_same_v<T, records::Value>) {
    return v ? *v : records::Value();
  } else {
    if (!v) return T{};
    auto r = records::from_argument<T>(*v);
    return r ? std::move(*r) : T{};
  }
}

struct Param {
  std::string_view key;   // camelCase key in the arguments object
  std::string_view kind;  // ParamKind's text
  bool optional = false;
  std::optional<std::string> (*check)(const records::Value&) = nullptr;
  // The JSON the key takes, for the page's contract.
  void (*shape)(records::Shapes&) = nullptr;
};

// A declared parameter of type T.
template <class T>
struct TypedParam {
  Param param;
};

template <class T>
TypedParam<T> param(std::string_view key) {
  static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "a body takes its arguments as values");
  return {Param{key, ParamKind<T>::text, optional_param<T>(), &check_param<T>, &records::shape_of<T>}};
}

}  // namespace orvane
