#pragma once
// What each module keeps for itself in a shared part, held here by type so
// the core names no module: the module declares its part, the run's list of
// parts names it (module_part_list.hpp), setup builds every listed part once
// at start-up, and the module's code takes it back by its type.
//
//   parts.add(std::make_shared<Part>());   // setup
//   Part& part = state.part<Part>();     // the module
//
// Filled before the state is shared and never changed after, so reading
// takes no lock.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::core {

// A list of part types, for code that builds or checks each of them.
template <class... Parts>
struct PartList {
  static constexpr std::size_t size = sizeof...(Parts);
  // f.template operator()<Part>() for each part, in order.
  template <class F>
  static void each(F&& f) {
    (f.template operator()<Parts>(), ...);
  }
};

// A part type's name as the compiler spells it, for start-up faults and
// tests; the type may be incomplete.
template <class Part>
constexpr std::string_view part_name() {
  constexpr std::string_view f = __PRETTY_FUNCTION__;
  constexpr std::string_view from = "Part = ";
  constexpr auto begin = f.find(from) + from.size();
  return f.substr(begin, f.find_first_of(";]", begin) - begin);
}

class ModuleParts {
 public:
  // Throws on a second part of one type or a missing one: both are
  // programming errors.
  template <class Part>
  void add(std::shared_ptr<Part> part) {
    if (!part) throw std::invalid_argument("a module's part is missing");
    if (find_slot(key<Part>())) throw std::logic_error("a module's part was added twice");
    parts_.push_back({key<Part>(), std::move(part)});
  }

  // None when the run has no such part (tests that leave it out).
  template <class Part>
  std::shared_ptr<Part> find() const {
    const Slot* slot = find_slot(key<Part>());
    return slot ? std::static_pointer_cast<Part>(slot->part) : nullptr;
  }

  // Throws when the part was never added.
  template <class Part>
  std::shared_ptr<Part> shared() const {
    auto part = find<Part>();
    if (!part) throw std::logic_error("a module's part was not added at start-up");
    return part;
  }
  template <class Part>
  Part& get() const {
    const Slot* slot = find_slot(key<Part>());
    if (!slot) throw std::logic_error("a module's part was not added at start-up");
    return *static_cast<Part*>(slot->part.get());
  }

 private:
  using Key = const void*;
  struct Slot {
    Key key;
    std::shared_ptr<void> part;
  };
  // One address per type, the same in every file; the type may be incomplete.
  template <class Part>
  static Key key() {
    static constexpr char tag = 0;
    return &tag;
  }
  const Slot* find_slot(Key k) const {
    for (const Slot& s : parts_)
      if (s.key == k) return &s;
    return nullptr;
  }

  std::vector<Slot> parts_;
};

// The names of the listed parts that were never added; empty when all are.
template <class... Parts>
std::vector<std::string_view> missing_parts(const ModuleParts& parts, PartList<Parts...> /*list*/) {
  std::vector<std::string_view> missing;
  ((parts.find<Parts>() ? void() : missing.push_back(part_name<Parts>())), ...);
  return missing;
}

}  // namespace orvane::core
