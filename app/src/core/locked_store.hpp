#pragma once
// A value behind its own async lock, owned jointly by everyone who holds a
// copy of the handle: copying is cheap, and a handle is never empty.

#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/async_mutex.hpp"

namespace orvane::core {

template <class T>
class LockedStore {
 public:
  using Access = typename runtime::Locked<T>::Access;

  LockedStore() : value_(std::make_shared<runtime::Locked<T>>()) {}
  explicit LockedStore(T value) : value_(std::make_shared<runtime::Locked<T>>(std::move(value))) {}

  boost::asio::awaitable<Access> lock() const { return value_->lock(); }
  Access lock_blocking() const { return value_->lock_blocking(); }

 private:
  std::shared_ptr<runtime::Locked<T>> value_;
};

}  // namespace orvane::core
