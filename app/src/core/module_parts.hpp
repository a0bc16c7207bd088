#pragma once
// What each module keeps for itself in a shared part, held here by type so
// the core names no module: the module declares its part, setup adds it
// once at start-up, and the module's code takes it back by its type.
//
//   parts.add(std::make_shared<Part>());   // setup
//   Part& part = state.part<Part>();     // the module
//
// Filled before the state is shared and never changed after, so reading
// takes no lock.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane::core {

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

}  // namespace orvane::core
