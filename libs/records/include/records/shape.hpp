#pragma once
// The JSON shape a codec writes, described for the page's contract: each
// codec family's `shape(Shapes&)` writes one description at the current
// position, and a named record is described once, among the definitions, and
// referred to by its name everywhere it appears.
//
// A description is an object with a "type":
//   "string", "boolean", "number", "null", "json" (any value)
//   "integer" with "range" (u32, i64, ...)
//   "nullable" / "array" / "map" with "of"
//   "tuple" with "items"
//   "words" with "words" (and "open": any other text as well)
//   "literal" with "value"
//   "union" with "of"
//   "object" with "fields" ({key, shape, optional, written}) and "rest" when
//     it keeps keys it does not know
//   "ref" with "name": a definition

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/writer.hpp"

namespace records {

class Shapes {
 public:
  // Where the description of the current value goes.
  Writer& out() { return *stack_.back(); }
  // Descriptions go to `w` until pop().
  void push(Writer& w) { stack_.push_back(&w); }
  void pop() { stack_.pop_back(); }

  // {"type":"<type>"}
  void simple(std::string_view type);
  // {"type":"object","fields":[ ... ]}: the entries go between the two.
  void begin_object();
  void end_object();
  // One entry of an object's "fields": `written` is "always", "maybe" or
  // "never" (read only); `null_left_out`: a null is not written, the key is
  // left out instead ("nonNull" in the entry).
  void field(std::string_view key, bool optional, std::string_view written, void (*describe)(Shapes&),
             bool null_left_out = false);
  // {"type":"tuple","items":[...]}
  void tuple(std::initializer_list<void (*)(Shapes&)> items);
  // {"type":"literal","value":text}
  void literal(std::string_view text);
  // A reference to the definition `name`, described by `define` the first
  // time it is met. Two different descriptions under one name are kept as
  // a conflict.
  void named(std::string_view name, void (*define)(Shapes&));

  // The definitions met so far, by name.
  const std::map<std::string, std::string, std::less<>>& definitions() const { return definitions_; }
  // Every name that two different descriptions claimed.
  const std::vector<std::string>& conflicts() const { return conflicts_; }

 private:
  std::vector<Writer*> stack_;
  std::map<std::string, std::string, std::less<>> definitions_;
  std::set<std::string, std::less<>> pending_;
  std::vector<std::string> conflicts_;
};

}  // namespace records
