#pragma once
// A value behind its own async lock, owned jointly by everyone who holds a
// copy of the handle: copying is cheap, and a handle is never empty. The
// lock's types are deduced where a store is locked, so this header needs
// neither the value's definition nor the lock's: a header that only holds
// or passes a store stays light, and one that locks it includes
// runtime/async_mutex.hpp and the value's header.

#include <memory>
#include <utility>

namespace runtime {
template <class T>
class Locked;
}

namespace orvane::core {

template <class T>
class LockedStore {
 public:
  LockedStore() : value_(std::make_shared<runtime::Locked<T>>()) {}
  explicit LockedStore(T value) : value_(std::make_shared<runtime::Locked<T>>(std::move(value))) {}

  // An awaitable of the access, which holds the lock while it lives.
  auto lock() const { return value_->lock(); }
  auto lock_blocking() const { return value_->lock_blocking(); }

 private:
  std::shared_ptr<runtime::Locked<T>> value_;
};

}  // namespace orvane::core
