#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace records {

// A JSON number as read: unsigned and negative integers stay integers, anything
// with a fraction or exponent (or too large for 64 bits) is floating.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;  // Kind::Unsigned
  std::int64_t i = 0;   // Kind::Signed (always negative when read from text)
  double f = 0;         // Kind::Float

  static Number from(std::uint64_t v) { return {Kind::Unsigned, v, 0, 0}; }
  static Number from(std::int64_t v) {
    return v >= 0 ? Number{Kind::Unsigned, static_cast<std::uint64_t>(v), 0, 0} : Number{Kind::Signed, 0, v, 0};
  }
  static Number from(double v) { return {Kind::Float, 0, 0, v}; }
  double as_double() const {
    return kind == Kind::Unsigned ? static_cast<double>(u) : kind == Kind::Signed ? static_cast<double>(i) : f;
  }
  friend bool operator==(const Number& a, const Number& b) {
    if (a.kind != b.kind) return false;
    return a.kind == Kind::Unsigned ? a.u == b.u : a.kind == Kind::Signed ? a.i == b.i : a.f == b.f;
  }
};

class Value;
struct Member;
using Array = std::vector<Value>;

// A JSON object that keeps its members in insertion order. `set` replaces the
// value of an existing name in place (the later value wins, the first position
// stays); the writer puts generic objects out with their names sorted.
// Members that touch the elements are defined below `Member`: clang needs the
// element type complete there, even where GCC does not.
class Object {
 public:
  Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }
  std::size_t size() const;
  bool empty() const;
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The last member of the name: the one that counts where repeats were kept.
  const Value* find_last(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  Value& set(std::string key, Value value);
  // Appends without looking for an equal name (used for buffers that must keep repeats).
  void push_back(std::string key, Value value);
  bool erase(std::string_view key);
  friend bool operator==(const Object&, const Object&);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(Number n) : data_(n) {}
  Value(int v) : data_(Number::from(static_cast<std::int64_t>(v))) {}
  Value(long v) : data_(Number::from(static_cast<std::int64_t>(v))) {}
  Value(long long v) : data_(Number::from(static_cast<std::int64_t>(v))) {}
  Value(unsigned v) : data_(Number::from(static_cast<std::uint64_t>(v))) {}
  Value(unsigned long v) : data_(Number::from(static_cast<std::uint64_t>(v))) {}
  Value(unsigned long long v) : data_(Number::from(static_cast<std::uint64_t>(v))) {}
  Value(double v) : data_(Number::from(v)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::Number; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Member lookup on an object; null for anything else or an absent name.
  const Value* find(std::string_view key) const { return is_object() ? as_object().find(key) : nullptr; }

  friend bool operator==(const Value&, const Value&);

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Object::Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }
inline bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

// Raw JSON text kept exactly as it stood in the document (checked for syntax only).
struct RawJson {
  std::string text;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

}  // namespace records
