#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "records/error.hpp"
#include "records/reader.hpp"
#include "records/shape.hpp"
#include "records/value.hpp"
#include "records/writer.hpp"

namespace records {

// Codec<T>: how T is read, written and shown in the debug form. Specialise it
// for each record (usually by deriving from Record, Words, Tagged, Untagged,
// External or Unit below). Every codec has:
//   static bool read(Reader&, T&);
//   static void write(Writer&, const T&);
//   static void debug(std::string&, const T&);
// and, where the page's contract reaches it, `static void shape(Shapes&)`.
template <class T>
struct Codec;

namespace detail {
template <class C>
concept Describes = requires(Shapes& s) { C::shape(s); };
}  // namespace detail

// Describes the JSON the codec C writes.
template <class C>
void shape_with(Shapes& s) {
  static_assert(detail::Describes<C>, "a codec the page's contract reaches describes its shape: static shape(Shapes&)");
  C::shape(s);
}

// Describes the JSON a T is written as.
template <class T>
void shape_of(Shapes& s) {
  shape_with<Codec<T>>(s);
}

// Describes T into `w`.
template <class T>
void describe(Shapes& s, Writer& w) {
  s.push(w);
  shape_of<T>(s);
  s.pop();
}

namespace detail {
// {"type":type,"of":<T>}
template <class C>
void shape_around(Shapes& s, std::string_view type) {
  Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string(type);
  w.key("of");
  shape_with<C>(s);
  w.end_object();
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Scalars

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
  static void shape(Shapes& s) { s.simple("boolean"); }
};

namespace detail {
template <class I>
constexpr std::string_view int_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
struct Codec<I> {
  static constexpr std::string_view expecting = detail::int_name<I>();
  static bool read(Reader& r, I& out) {
    Number n;
    if (!r.read_number(n, expecting)) return false;
    switch (n.kind) {
      case Number::Kind::Unsigned:
        if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          out = static_cast<I>(n.u);
          return true;
        }
        break;
      case Number::Kind::Signed:
        if constexpr (std::is_signed_v<I>) {
          if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
            out = static_cast<I>(n.i);
            return true;
          }
        }
        break;
      case Number::Kind::Float: return r.fail_here(invalid_type(describe(n), expecting));
    }
    return r.fail_here(invalid_value(describe(n), expecting));
  }
  static void write(Writer& w, I v) { w.number(v); }
  static void debug(std::string& out, I v) { out += std::to_string(v); }
  static void shape(Shapes& s) {
    Writer& w = s.out();
    w.begin_object();
    w.key("type");
    w.string("integer");
    w.key("range");
    w.string(expecting);
    w.end_object();
  }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) {
    Number n;
    if (!r.read_number(n, "f64")) return false;
    out = n.as_double();
    return true;
  }
  static void write(Writer& w, double v) { w.number(v); }
  static void debug(std::string& out, double v) { out += format_double(v); }
  static void shape(Shapes& s) { s.simple("number"); }
};

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) { return r.read_string(out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static void debug(std::string& out, const std::string& v) { out += debug_quote(v); }
  static void shape(Shapes& s) { s.simple("string"); }
};

// Paths are read as text and written as text; writing one that is not valid
// UTF-8 fails with "path contains invalid UTF-8 characters".
template <>
struct Codec<std::filesystem::path> {
  static bool read(Reader& r, std::filesystem::path& out) {
    std::string_view s;
    if (!r.read_string_view(s)) return false;
    out = std::filesystem::path(std::string(s));
    return true;
  }
  static void write(Writer& w, const std::filesystem::path& v) { w.path(v); }
  static void debug(std::string& out, const std::filesystem::path& v) { out += debug_quote(v.native()); }
  static void shape(Shapes& s) { s.simple("string"); }
};

template <>
struct Codec<Value> {
  static bool read(Reader& r, Value& out) { return r.read_value(out); }
  static void write(Writer& w, const Value& v) { w.value(v); }
  static void debug(std::string& out, const Value& v) {
    Writer w;
    w.value(v);
    out += w.text();
  }
  static void shape(Shapes& s) { s.simple("json"); }
};

// A generic JSON object ("a map" when anything else is given).
template <>
struct Codec<Object> {
  static bool read(Reader& r, Object& out) {
    if (r.failed()) return false;
    if (r.peek() != Reader::Next::Object) return r.invalid_type("a map");
    Value v;
    if (!r.read_value(v)) return false;
    out = std::move(v.as_object());
    return true;
  }
  static void write(Writer& w, const Object& v) { w.value(Value(v)); }
  static void debug(std::string& out, const Object& v) { Codec<Value>::debug(out, Value(v)); }
  static void shape(Shapes& s) { detail::shape_around<Codec<Value>>(s, "map"); }
};

template <>
struct Codec<RawJson> {
  static bool read(Reader& r, RawJson& out) { return r.read_raw(out.text); }
  static void write(Writer& w, const RawJson& v) { w.raw(v.text); }
  static void debug(std::string& out, const RawJson& v) { out += debug_quote(v.text); }
  static void shape(Shapes& s) { s.simple("json"); }
};

// ---------------------------------------------------------------------------
// Containers

// null reads as absent; anything else as T.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    bool is_null = false;
    if (!r.read_null(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    T v{};
    if (!Codec<T>::read(r, v)) return false;
    out = std::move(v);
    return true;
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static void debug(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    Codec<T>::debug(out, *v);
    out += ")";
  }
  static void shape(Shapes& s) { detail::shape_around<Codec<T>>(s, "nullable"); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& out) {
    out.clear();
    if (!r.begin_array("a sequence")) return false;
    bool ok = true;
    for (;;) {
      bool has = false;
      if (!r.next_element(has)) {
        ok = false;
        break;
      }
      if (!has) break;
      out.emplace_back();
      if (!Codec<T>::read(r, out.back())) {
        ok = false;
        break;
      }
    }
    return r.finish(ok, true);
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static void debug(std::string& out, const std::vector<T>& v) {
    out += "[";
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k) out += ", ";
      Codec<T>::debug(out, v[k]);
    }
    out += "]";
  }
  static void shape(Shapes& s) { detail::shape_around<Codec<T>>(s, "array"); }
};

// Walks a map ("a map" when it is none): `member(key)` reads or skips each
// value, false to stop at a failure. The key's view lives until the next read.
template <class Member>
bool read_members(Reader& r, Member&& member) {
  if (!r.begin_object("a map")) return false;
  bool ok = true;
  for (;;) {
    bool has = false;
    std::string_view key;
    if (!r.next_key(key, has)) {
      ok = false;
      break;
    }
    if (!has) break;
    if (!member(key)) {
      ok = false;
      break;
    }
  }
  return r.finish(ok, false);
}

namespace detail {
// `ValueCodec` reads each value; a map whose values have more than one stored
// form passes its own.
template <class Map, class ValueCodec = Codec<typename Map::mapped_type>>
bool read_map(Reader& r, Map& out) {
  out.clear();
  return read_members(r, [&](std::string_view key) {
    std::string k(key);
    typename Map::mapped_type v{};
    if (!ValueCodec::read(r, v)) return false;
    out.insert_or_assign(std::move(k), std::move(v));
    return true;
  });
}
template <class Map>
void write_map(Writer& w, const Map& m) {
  w.begin_object();
  for (const auto& [k, v] : m) {
    w.key(k);
    Codec<typename Map::mapped_type>::write(w, v);
  }
  w.end_object();
}
template <class Map>
void debug_map(std::string& out, const Map& m) {
  out += "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    out += debug_quote(k);
    out += ": ";
    Codec<typename Map::mapped_type>::debug(out, v);
  }
  out += "}";
}
}  // namespace detail

// A map from text, kept (and written) in ascending byte order of its keys;
// a repeated key takes the later value.
template <class V>
struct Codec<std::map<std::string, V>> {
  static bool read(Reader& r, std::map<std::string, V>& out) { return detail::read_map(r, out); }
  static void write(Writer& w, const std::map<std::string, V>& v) { detail::write_map(w, v); }
  static void debug(std::string& out, const std::map<std::string, V>& v) { detail::debug_map(out, v); }
  static void shape(Shapes& s) { detail::shape_around<Codec<V>>(s, "map"); }
};

// A map from text that keeps the order of the document: a repeated key keeps
// the position of its first occurrence and takes the later value.
template <class V>
class OrderedMap {
 public:
  using key_type = std::string;
  using mapped_type = V;
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> init) {
    for (const auto& e : init) insert_or_assign(e.first, e.second);
  }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  const V* find(std::string_view key) const {
    for (const auto& e : items_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  V* find(std::string_view key) {
    for (auto& e : items_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  V& insert_or_assign(std::string key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    items_.emplace_back(std::move(key), std::move(value));
    return items_.back().second;
  }
  bool erase(std::string_view key) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == key) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  friend bool operator==(const OrderedMap&, const OrderedMap&) = default;

 private:
  std::vector<value_type> items_;
};

template <class V>
struct Codec<OrderedMap<V>> {
  static bool read(Reader& r, OrderedMap<V>& out) { return detail::read_map(r, out); }
  static void write(Writer& w, const OrderedMap<V>& v) { detail::write_map(w, v); }
  static void debug(std::string& out, const OrderedMap<V>& v) { detail::debug_map(out, v); }
  static void shape(Shapes& s) { detail::shape_around<Codec<V>>(s, "map"); }
};

// ---------------------------------------------------------------------------
// Records

// When a field is left out of the written object.
enum class Omit { Never, IfAbsent, IfFalse, IfEmpty, Always };

// What a record does with a known key given twice in one object (a key and
// its second name count as the same key): refuse it with "duplicate field",
// or let the later value win. A record that says neither refuses, except in
// a command argument (from_argument), where a key repeated under one name
// takes the later value. Maps choose by their type instead: std::map and
// OrderedMap take the later value.
enum class Repeats { Refuse, LaterWins };

namespace detail {
template <class C, class M>
C class_of(M C::*);
template <class C, class M>
M type_of(M C::*);
}  // namespace detail

// One key of a record: field<&T::member>("key") with the modifiers below.
// By default a key is required, has no other name and is always written.
template <auto Ptr, class C = Codec<decltype(detail::type_of(Ptr))>>
struct Field {
  using Class = decltype(detail::class_of(Ptr));
  using Type = decltype(detail::type_of(Ptr));
  using Coder = C;
  static constexpr auto member = Ptr;

  std::string_view name;
  std::array<std::string_view, 2> aliases{};
  std::size_t alias_count = 0;
  bool required = true;
  bool array_required = false;
  Omit omit = Omit::Never;
  Type (*make_default)() = nullptr;

  // May be absent: takes Type{} (or the or_else value); in the array form its
  // place may be left off the end.
  constexpr Field optional() const {
    Field f = *this;
    f.required = false;
    return f;
  }
  // Absent takes fn() instead of Type{}. Implies optional().
  constexpr Field or_else(Type (*fn)()) const {
    Field f = optional();
    f.make_default = fn;
    return f;
  }
  // Optional in the object form but its place is required in the array form.
  constexpr Field array_required_place() const {
    Field f = *this;
    f.array_required = true;
    return f;
  }
  // A second name of the key; both together are a repeated key.
  constexpr Field alias(std::string_view a) const {
    Field f = *this;
    f.aliases[f.alias_count++] = a;
    return f;
  }
  constexpr Field omit_if_absent() const { return with_omit(Omit::IfAbsent); }
  constexpr Field omit_if_false() const { return with_omit(Omit::IfFalse); }
  constexpr Field omit_if_empty() const { return with_omit(Omit::IfEmpty); }
  // Read but never written (legacy keys).
  constexpr Field read_only() const { return with_omit(Omit::Always); }
  // Read and write this field with another codec (a hash form, a time format...).
  template <class C2>
  constexpr Field<Ptr, C2> with() const {
    Field<Ptr, C2> f{name, aliases, alias_count, required, array_required, omit, make_default};
    return f;
  }

  constexpr bool matches(std::string_view key) const { return spelling(key) != 0; }
  // Which of its names the key is: 1 for the name, 2 and on for the second
  // names; 0 for none.
  constexpr unsigned char spelling(std::string_view key) const {
    if (key == name) return 1;
    for (std::size_t k = 0; k < alias_count; ++k)
      if (key == aliases[k]) return static_cast<unsigned char>(k + 2);
    return 0;
  }
  void set_default(Class& obj) const { obj.*Ptr = make_default ? make_default() : Type{}; }
  bool omitted(const Class& obj) const {
    const Type& v = obj.*Ptr;
    switch (omit) {
      case Omit::Never: return false;
      case Omit::Always: return true;
      case Omit::IfAbsent:
        if constexpr (requires { v.has_value(); }) return !v.has_value();
        return false;
      case Omit::IfFalse:
        if constexpr (std::is_same_v<Type, bool>) return !v;
        return false;
      case Omit::IfEmpty:
        if constexpr (requires { v.empty(); }) return v.empty();
        return false;
    }
    return false;
  }

 private:
  constexpr Field with_omit(Omit o) const {
    Field f = *this;
    f.omit = o;
    return f;
  }
};

template <auto Ptr>
constexpr Field<Ptr> field(std::string_view name) {
  return Field<Ptr>{name};
}

namespace detail {
template <class Self>
concept HasExpecting = requires { Self::expecting; };
template <class Self>
concept HasOtherKeys = requires { Self::other_keys; };
template <class Self>
concept HasObjectOnly = requires { Self::object_only; };
template <class Self>
concept HasRepeats = requires { Self::repeats; };
// The name the page's contract gives a record: its own, unless two records
// share it (`static constexpr std::string_view contract_name = "..."`).
template <class Self>
constexpr std::string_view contract_name() {
  if constexpr (requires { Self::contract_name; }) {
    return Self::contract_name;
  } else {
    return Self::name;
  }
}
template <class T>
constexpr bool is_optional_of = false;
template <class T>
constexpr bool is_optional_of<std::optional<T>> = true;
}  // namespace detail

// Base of a record codec. The specialisation provides:
//   static constexpr std::string_view name = "CustomGameInput";   // "struct CustomGameInput"
//   static constexpr auto fields = std::tuple(field<&T::a>("a"), ...);
// and optionally:
//   static constexpr std::string_view expecting = "struct variant ChangeOp::Add";
//   static constexpr bool object_only = true;           // no array form
//   static constexpr auto other_keys = &T::other;       // unknown keys kept (OrderedMap<Value>)
//   static constexpr Repeats repeats = Repeats::LaterWins;  // a repeated key is not refused
//   static constexpr Repeats repeats = Repeats::Refuse;     // refused also in a command argument
template <class T, class Self = Codec<T>>
struct Record {
  static constexpr Repeats repeat_policy() {
    if constexpr (detail::HasRepeats<Self>) {
      return Self::repeats;
    } else {
      return Repeats::Refuse;
    }
  }
  static const std::string& expecting_text() {
    static const std::string text = [] {
      if constexpr (detail::HasExpecting<Self>) {
        return std::string(Self::expecting);
      } else {
        return "struct " + std::string(Self::name);
      }
    }();
    return text;
  }
  static constexpr std::size_t count() { return std::tuple_size_v<std::remove_cvref_t<decltype(Self::fields)>>; }
  static constexpr bool allows_array() {
    if constexpr (detail::HasObjectOnly<Self>) {
      return !Self::object_only;
    } else {
      return !detail::HasOtherKeys<Self>;
    }
  }

  static bool read(Reader& r, T& out) {
    bool is_array = false;
    if (!r.begin_record(expecting_text(), allows_array(), is_array)) return false;
    bool ok = is_array ? read_array(r, out, std::make_index_sequence<count()>{})
                       : read_object(r, out, std::make_index_sequence<count()>{});
    return r.finish(ok, is_array);
  }

  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v);
    w.end_object();
  }

  static void write_fields(Writer& w, const T& v) {
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (f.omitted(v)) return;
                w.key(f.name);
                std::remove_cvref_t<decltype(f)>::Coder::write(w, v.*(std::remove_cvref_t<decltype(f)>::member));
              }(),
              ...);
        },
        Self::fields);
    if constexpr (detail::HasOtherKeys<Self>) {
      for (const auto& [k, val] : v.*(Self::other_keys)) {
        w.key(k);
        w.value(val);
      }
    }
  }

  static void debug(std::string& out, const T& v) {
    out += Self::name;
    if constexpr (count() == 0) return;
    out += " { ";
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!first) out += ", ";
                first = false;
                out += f.name;
                out += ": ";
                std::remove_cvref_t<decltype(f)>::Coder::debug(out, v.*(std::remove_cvref_t<decltype(f)>::member));
              }(),
              ...);
        },
        Self::fields);
    out += " }";
  }

  // A reference to the record's definition: an object of its fields.
  static void shape(Shapes& s) {
    s.named(detail::contract_name<Self>(), [](Shapes& d) {
      Writer& w = d.out();
      w.begin_object();
      w.key("type");
      w.string("object");
      w.key("fields");
      w.begin_array();
      shape_fields(d);
      w.end_array();
      if constexpr (detail::HasOtherKeys<Self>) {
        w.key("rest");
        d.simple("json");
      }
      w.end_object();
    });
  }

  // The entries of the fields, as written.
  static void shape_fields(Shapes& s) {
    std::apply([&](const auto&... f) { (shape_field(s, f), ...); }, Self::fields);
  }

 private:
  // Only the codec it describes derives from it.
  Record() = default;
  friend Self;

  template <class F>
  static void shape_field(Shapes& s, const F& f) {
    std::string_view written = f.omit == Omit::Never ? "always" : f.omit == Omit::Always ? "never" : "maybe";
    // Left out when absent: when it is written, it is never null.
    const bool null_left_out = detail::is_optional_of<typename F::Type> && f.omit == Omit::IfAbsent;
    s.field(f.name, !f.required, written, &shape_with<typename F::Coder>, null_left_out);
  }

  template <std::size_t... I>
  static bool read_object(Reader& r, T& out, std::index_sequence<I...>) {
    // Per field: the spelling of the key that gave it (0: not given yet).
    [[maybe_unused]] std::array<unsigned char, sizeof...(I) + 1> seen{};
    for (;;) {
      std::string_view key;
      bool has = false;
      if (!r.next_key(key, has)) return false;
      if (!has) break;
      std::size_t idx = sizeof...(I);
      (void)((idx == sizeof...(I) && std::get<I>(Self::fields).matches(key) ? (idx = I, true) : false), ...);
      if (idx == sizeof...(I)) {
        if constexpr (detail::HasOtherKeys<Self>) {
          std::string k(key);
          Value v;
          if (!r.read_value(v)) return false;
          (out.*(Self::other_keys)).insert_or_assign(std::move(k), std::move(v));
        } else {
          if (!r.skip()) return false;
        }
        continue;
      }
      bool ok = true;
      (void)((I == idx ? (ok = read_one<I>(r, out, key, seen[I]), true) : false) || ...);
      if (!ok) return false;
    }
    bool ok = true;
    (
        [&] {
          if (!ok || seen[I]) return;
          const auto& f = std::get<I>(Self::fields);
          if (f.required) {
            ok = r.fail(missing_field(f.name));
          } else {
            f.set_default(out);
          }
        }(),
        ...);
    return ok;
  }

  template <std::size_t I>
  static bool read_one(Reader& r, T& out, std::string_view key, unsigned char& seen) {
    const auto& f = std::get<I>(Self::fields);
    using F = std::remove_cvref_t<decltype(f)>;
    const unsigned char spelling = f.spelling(key);
    if (seen) {
      if (!takes_repeat(r, seen == spelling)) return r.fail(duplicate_field(f.name));
      // The later value replaces the earlier one whole.
      out.*(F::member) = typename F::Type{};
    }
    seen = spelling;
    return F::Coder::read(r, out.*(F::member));
  }

  // Whether a key given again takes its later value: as the record says,
  // or else, under the same name only, as the reader says.
  static bool takes_repeat([[maybe_unused]] const Reader& r, [[maybe_unused]] bool same_name) {
    if constexpr (detail::HasRepeats<Self>) {
      return Self::repeats == Repeats::LaterWins;
    } else {
      return same_name && r.takes_later_repeats();
    }
  }

  template <std::size_t... I>
  static bool read_array(Reader& r, T& out, std::index_sequence<I...>) {
    bool ok = true;
    (
        [&] {
          if (!ok) return;
          const auto& f = std::get<I>(Self::fields);
          using F = std::remove_cvref_t<decltype(f)>;
          bool has = false;
          if (!r.next_element(has)) {
            ok = false;
            return;
          }
          if (!has) {
            if (f.required || f.array_required) {
              ok = r.fail(invalid_length(I, with_elements(expecting_text(), count())));
            } else {
              f.set_default(out);
            }
            return;
          }
          ok = F::Coder::read(r, out.*(F::member));
        }(),
        ...);
    return ok;
  }
};

// ---------------------------------------------------------------------------
// Enumerations

// One word of a plain-word enumeration; the debug name defaults to the word in CamelCase.
template <class E>
struct Word {
  E value;
  std::string_view text;
  std::string_view debug_name = {};
};

namespace detail {
inline void camel_case(std::string& out, std::string_view word) {
  bool up = true;
  for (char c : word) {
    if (c == '_' || c == '-' || c == ' ') {
      up = true;
      continue;
    }
    out.push_back(up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    up = false;
  }
}
template <class Self>
const std::vector<std::string_view>& word_list() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> l;
    for (const auto& w : Self::words) {
      if constexpr (requires { w.text; }) {
        l.push_back(w.text);
      } else {
        l.push_back(w);
      }
    }
    return l;
  }();
  return list;
}
template <class Self>
concept HasName = requires { Self::name; };
// {"type":"words","words":[...]}, with "open" when any other text may come too.
template <class Self>
void shape_words(Shapes& s, bool open) {
  Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("words");
  w.key("words");
  w.begin_array();
  for (std::string_view word : word_list<Self>()) w.string(word);
  w.end_array();
  if (open) {
    w.key("open");
    w.boolean(true);
  }
  w.end_object();
}
}  // namespace detail

// A plain word: a JSON string holding one of the words (also {"word":null}).
// The specialisation provides:
//   static constexpr std::array words = {Word<Platform>{Platform::Windows, "windows"}, ...};
template <class E, class Self = Codec<E>>
struct Words {
  static const Word<E>* find(std::string_view text) {
    for (const auto& w : Self::words)
      if (w.text == text) return &w;
    return nullptr;
  }
  static const Word<E>* find(E value) {
    for (const auto& w : Self::words)
      if (w.value == value) return &w;
    return nullptr;
  }
  static Error unknown(std::string_view word) {
    const auto& l = detail::word_list<Self>();
    return unknown_variant(word, l.data(), l.size());
  }
  static bool read(Reader& r, E& out) {
    std::string_view word;
    bool payload = false;
    if (!r.begin_variant(word, payload)) return false;
    const Word<E>* w = find(word);
    if (!w) return r.fail_here(unknown(word));
    out = w->value;
    bool ok = !payload || r.read_unit();
    return r.end_variant(ok, payload);
  }
  static void write(Writer& w, E v) {
    const Word<E>* word = find(v);
    w.string(word ? word->text : std::string_view{});
  }
  static void debug(std::string& out, E v) {
    const Word<E>* w = find(v);
    if (!w) return;
    if (!w->debug_name.empty()) {
      out += w->debug_name;
    } else {
      detail::camel_case(out, w->text);
    }
  }
  // The words as a union of texts; a named enumeration is a definition.
  static void shape(Shapes& s) {
    if constexpr (detail::HasName<Self>) {
      s.named(detail::contract_name<Self>(), [](Shapes& d) { detail::shape_words<Self>(d, false); });
    } else {
      detail::shape_words<Self>(s, false);
    }
  }

 private:
  // Only the codec it describes derives from it.
  Words() = default;
  friend Self;
};

// A service enumeration: a known word, or any other text kept as it came.
template <class E>
struct Open {
  std::variant<E, std::string> value;

  Open() = default;
  Open(E e) : value(e) {}
  explicit Open(std::string text) : value(std::move(text)) {}
  const E* known() const { return std::get_if<E>(&value); }
  std::string_view text() const {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    const auto* w = Codec<E>::find(std::get<E>(value));
    return w ? w->text : std::string_view{};
  }
  friend bool operator==(const Open&, const Open&) = default;
};

template <class E>
struct Codec<Open<E>> {
  static bool read(Reader& r, Open<E>& out) {
    std::string_view s;
    if (!r.read_string_view(s)) return false;
    if (const auto* w = Codec<E>::find(s)) {
      out.value = w->value;
    } else {
      out.value = std::string(s);
    }
    return true;
  }
  static void write(Writer& w, const Open<E>& v) { w.string(v.text()); }
  static void debug(std::string& out, const Open<E>& v) {
    if (const E* e = v.known()) {
      Codec<E>::debug(out, *e);
    } else {
      out += debug_quote(std::get<std::string>(v.value));
    }
  }
  static void shape(Shapes& s) { detail::shape_words<Codec<E>>(s, true); }
};

// A variant without data inside External (e.g. "unplaced"): the codec of an empty struct.
template <class T, class Self = Codec<T>>
struct Unit {
  static constexpr bool unit = true;
  static bool read(Reader& r, T&) { return r.read_unit(); }
  static void write(Writer& w, const T&) { w.null(); }
  static void debug(std::string& out, const T&) { out += Self::name; }
  static void shape(Shapes& s) { s.simple("null"); }

 private:
  // Only the codec it describes derives from it.
  Unit() = default;
  friend Self;
};

namespace detail {
template <class Self, class V, std::size_t... I>
bool read_alternative(Reader& r, V& out, std::size_t which, std::index_sequence<I...>) {
  bool ok = false;
  ((I == which ? (
                     ok =
                         [&] {
                           std::variant_alternative_t<I, V> alt{};
                           if (!Codec<std::variant_alternative_t<I, V>>::read(r, alt)) return false;
                           out.template emplace<I>(std::move(alt));
                           return true;
                         }(),
                     true)
               : false) ||
   ...);
  return ok;
}
template <class A>
concept UnitCodec = requires { Codec<A>::unit; };
// {"type":"union","of":[one(s, index_constant<I>) for each alternative]}
template <class V, class One, std::size_t... I>
void shape_union(Shapes& s, One one, std::index_sequence<I...>) {
  Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("union");
  w.key("of");
  w.begin_array();
  (one(s, std::integral_constant<std::size_t, I>{}), ...);
  w.end_array();
  w.end_object();
}
template <class V, class One>
void shape_union(Shapes& s, One one) {
  shape_union<V>(s, one, std::make_index_sequence<std::variant_size_v<V>>{});
}
}  // namespace detail

// An externally tagged choice over std::variant<A, B, ...>: a unit variant is
// its word as a string; a variant with data is {"word": data}.
//   static constexpr std::string_view name = "ShortcutChoice";
//   static constexpr std::array<std::string_view, 3> words = {"unplaced", "placed", "deleted"};
template <class V, class Self = Codec<V>>
struct External {
  static bool read(Reader& r, V& out) {
    std::string_view word;
    bool payload = false;
    if (!r.begin_variant(word, payload)) return false;
    std::size_t which = Self::words.size();
    for (std::size_t k = 0; k < Self::words.size(); ++k)
      if (Self::words[k] == word) which = k;
    if (which == Self::words.size()) {
      const auto& l = detail::word_list<Self>();
      return r.fail_here(unknown_variant(word, l.data(), l.size()));
    }
    bool ok = read_payload(r, out, which, payload, std::make_index_sequence<std::variant_size_v<V>>{});
    return r.end_variant(ok, payload);
  }
  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          std::string_view word = Self::words[v.index()];
          if constexpr (detail::UnitCodec<A>) {
            w.string(word);
          } else {
            w.begin_object();
            w.key(word);
            Codec<A>::write(w, alt);
            w.end_object();
          }
        },
        v);
  }
  static void debug(std::string& out, const V& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::debug(out, alt); }, v);
  }
  // Each alternative: its word, or an object of one key, the word, holding the data.
  static void shape(Shapes& s) {
    s.named(detail::contract_name<Self>(), [](Shapes& d) {
      detail::shape_union<V>(d, [](Shapes& u, auto index) {
        using A = std::variant_alternative_t<decltype(index)::value, V>;
        std::string_view word = Self::words[decltype(index)::value];
        if constexpr (detail::UnitCodec<A>) {
          u.literal(word);
        } else {
          u.begin_object();
          u.field(word, false, "always", &shape_of<A>);
          u.end_object();
        }
      });
    });
  }

 private:
  // Only the codec it describes derives from it.
  External() = default;
  friend Self;

  template <std::size_t... I>
  static bool read_payload(Reader& r, V& out, std::size_t which, bool payload, std::index_sequence<I...>) {
    bool ok = false;
    ((I == which ? (
                       ok =
                           [&] {
                             using A = std::variant_alternative_t<I, V>;
                             A alt{};
                             if constexpr (detail::UnitCodec<A>) {
                               if (payload && !r.read_unit()) return false;
                             } else {
                               if (!payload) return r.fail(invalid_type("unit variant", "struct variant"));
                               if (!Codec<A>::read(r, alt)) return false;
                             }
                             out.template emplace<I>(std::move(alt));
                             return true;
                           }(),
                       true)
                 : false) ||
     ...);
    return ok;
  }
};

// An internally tagged choice over std::variant<A, B, ...> whose alternatives
// are records: {"kind":"add", ...A's keys}. The tag may stand anywhere; the
// array form starts with the word. Written with the tag first.
//   static constexpr std::string_view name = "ChangeOp";
//   static constexpr std::string_view tag = "kind";
//   static constexpr std::array<std::string_view, 5> words = {"add", ...};
//   static constexpr Repeats repeats = Repeats::Refuse;  // optional: refused in a command argument too
template <class V, class Self = Codec<V>>
struct Tagged {
  // A repeated key (the tag or a member) takes the later value only where
  // the reader allows it and the choice does not refuse repeats.
  static bool later_repeats(const Reader& r) {
    if constexpr (detail::HasRepeats<Self>) {
      if (Self::repeats == Repeats::Refuse) return false;
    }
    return r.takes_later_repeats();
  }
  static const std::string& expecting_text() {
    static const std::string text = "internally tagged enum " + std::string(Self::name);
    return text;
  }
  static bool read(Reader& r, V& out) {
    if (r.failed()) return false;
    std::size_t which = Self::words.size();
    Value buffer;
    Reader::Next next = r.peek();
    if (r.failed()) return false;
    if (next == Reader::Next::Object) {
      if (!r.begin_object(expecting_text())) return false;
      Object content;
      bool ok = true;
      bool have_tag = false;
      for (;;) {
        std::string_view key;
        bool has = false;
        if (!r.next_key(key, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        if (key == Self::tag) {
          if (have_tag && !later_repeats(r)) {
            ok = r.fail(duplicate_field(Self::tag));
            break;
          }
          have_tag = true;
          if (!read_tag(r, which)) {
            ok = false;
            break;
          }
          continue;
        }
        std::string k(key);
        Value v;
        if (!r.read_buffer(v)) {
          ok = false;
          break;
        }
        content.push_back(std::move(k), std::move(v));
      }
      if (ok && !have_tag) ok = r.fail(missing_field(Self::tag));
      if (!r.finish(ok, false)) return false;
      buffer = Value(std::move(content));
    } else if (next == Reader::Next::Array) {
      if (!r.begin_array(expecting_text())) return false;
      Array content;
      bool has = false;
      bool ok = r.next_element(has);
      if (ok && !has) ok = r.fail(missing_field(Self::tag));
      if (ok) ok = read_tag(r, which);
      while (ok) {
        if (!r.next_element(has)) {
          ok = false;
          break;
        }
        if (!has) break;
        content.emplace_back();
        ok = r.read_buffer(content.back());
      }
      if (!r.finish(ok, true)) return false;
      buffer = Value(std::move(content));
    } else {
      return r.invalid_type(expecting_text());
    }
    Reader sub(buffer, Reader::ValueMode::Buffered);
    if (later_repeats(r)) sub.take_later_repeats();
    if (!detail::read_alternative<Self>(sub, out, which, std::make_index_sequence<std::variant_size_v<V>>{})) {
      return r.fail(sub.take_error());
    }
    return true;
  }
  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& alt) {
          w.begin_object();
          w.key(Self::tag);
          w.string(Self::words[v.index()]);
          Codec<std::remove_cvref_t<decltype(alt)>>::write_fields(w, alt);
          w.end_object();
        },
        v);
  }
  static void debug(std::string& out, const V& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::debug(out, alt); }, v);
  }
  // Each alternative: an object of the tag, its word, and the record's fields.
  static void shape(Shapes& s) {
    s.named(detail::contract_name<Self>(), [](Shapes& d) {
      detail::shape_union<V>(d, [](Shapes& u, auto index) {
        using A = std::variant_alternative_t<decltype(index)::value, V>;
        u.begin_object();
        Writer& w = u.out();
        w.begin_object();
        w.key("key");
        w.string(Self::tag);
        w.key("shape");
        u.literal(Self::words[decltype(index)::value]);
        w.key("optional");
        w.boolean(false);
        w.key("written");
        w.string("always");
        w.end_object();
        Codec<A>::shape_fields(u);
        u.end_object();
      });
    });
  }

 private:
  // Only the codec it describes derives from it.
  Tagged() = default;
  friend Self;

  static bool read_tag(Reader& r, std::size_t& which) {
    std::string_view word;
    if (!r.read_string_view(word, "variant identifier")) return false;
    for (std::size_t k = 0; k < Self::words.size(); ++k) {
      if (Self::words[k] == word) {
        which = k;
        return true;
      }
    }
    const auto& l = detail::word_list<Self>();
    return r.fail_here(unknown_variant(word, l.data(), l.size()));
  }
};

// An untagged choice over std::variant<A, B, ...>: the first alternative that
// reads wins; none gives "data did not match any variant of untagged enum <name>".
//   static constexpr std::string_view name = "Entry";
template <class V, class Self = Codec<V>>
struct Untagged {
  static bool read(Reader& r, V& out) {
    Value buffer;
    if (!r.read_buffer(buffer)) return false;
    if (try_each(r, buffer, out, std::make_index_sequence<std::variant_size_v<V>>{})) return true;
    return r.fail(
        Error(ErrorCode::Custom, "data did not match any variant of untagged enum " + std::string(Self::name)));
  }
  static void write(Writer& w, const V& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write(w, alt); }, v);
  }
  static void debug(std::string& out, const V& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::debug(out, alt); }, v);
  }
  // Any of the alternatives.
  static void shape(Shapes& s) {
    s.named(detail::contract_name<Self>(), [](Shapes& d) {
      detail::shape_union<V>(
          d, [](Shapes& u, auto index) { shape_of<std::variant_alternative_t<decltype(index)::value, V>>(u); });
    });
  }

 private:
  // Only the codec it describes derives from it.
  Untagged() = default;
  friend Self;

  template <std::size_t... I>
  static bool try_each(const Reader& r, const Value& buffer, V& out, std::index_sequence<I...>) {
    return ([&] {
      Reader sub(buffer, Reader::ValueMode::Buffered);
      if (r.takes_later_repeats()) sub.take_later_repeats();
      std::variant_alternative_t<I, V> alt{};
      if (!Codec<std::variant_alternative_t<I, V>>::read(sub, alt)) return false;
      out.template emplace<I>(std::move(alt));
      return true;
    }() || ...);
  }
};

// ---------------------------------------------------------------------------
// Helpers for hand-written codecs

// Reads one value of T at the reader's position.
template <class T>
bool read(Reader& r, T& out) {
  return Codec<T>::read(r, out);
}

// Writes one value of T.
template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

// Writes "key": value inside an object.
template <class T>
void write_field(Writer& w, std::string_view key, const T& v) {
  w.key(key);
  Codec<T>::write(w, v);
}

// ---------------------------------------------------------------------------
// Entry points

// Reads T from a whole JSON document; failures carry " at line L column C".
template <class T>
std::expected<T, Error> from_text(std::string_view text) {
  Reader r(text);
  T v{};
  if (Codec<T>::read(r, v) && r.end_document()) return v;
  Error e = r.take_error();
  if (!e.position()) e.set_position(r.position());
  return std::unexpected(std::move(e));
}

// Reads T from an already-parsed value (command arguments, local requests); no positions.
template <class T>
std::expected<T, Error> from_value(const Value& value) {
  Reader r(value);
  T v{};
  if (Codec<T>::read(r, v)) return v;
  return std::unexpected(r.take_error());
}

// Reads T from a command argument, parsed with the repeats inside it kept: a
// key given twice under one name takes the later value, as the parse of the
// whole message would have left it, unless the record refuses repeats.
template <class T>
std::expected<T, Error> from_argument(const Value& value) {
  Reader r(value);
  r.take_later_repeats();
  T v{};
  if (Codec<T>::read(r, v)) return v;
  return std::unexpected(r.take_error());
}

// Parses a document into a generic value, with at most `max_depth` nested
// arrays and objects.
inline std::expected<Value, Error> parse(std::string_view text, int max_depth = 127) {
  Reader r(text);
  r.set_max_depth(max_depth);
  Value v;
  if (Codec<Value>::read(r, v) && r.end_document()) return v;
  Error e = r.take_error();
  if (!e.position()) e.set_position(r.position());
  return std::unexpected(std::move(e));
}

// Like parse, but an object keeps every member of a repeated name in
// document order, so a record read from the value refuses the repeat as it
// does from text. For values that are passed on to such readers.
inline std::expected<Value, Error> parse_keeping_repeats(std::string_view text, int max_depth = 127) {
  Reader r(text);
  r.set_max_depth(max_depth);
  Value v;
  if (r.read_buffer(v) && r.end_document()) return v;
  Error e = r.take_error();
  if (!e.position()) e.set_position(r.position());
  return std::unexpected(std::move(e));
}

template <class T>
std::expected<std::string, Error> to_text(const T& v, Layout layout = Layout::Compact) {
  Writer w(layout);
  Codec<T>::write(w, v);
  return std::move(w).finish();
}

// The record as a generic value (its objects then come out with sorted keys).
template <class T>
std::expected<Value, Error> to_value(const T& v) {
  auto text = to_text(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse(*text);
}

// The debug form of log fields: Name { field: value, ... }.
template <class T>
std::string debug(const T& v) {
  std::string out;
  Codec<T>::debug(out, v);
  return out;
}

}  // namespace records
