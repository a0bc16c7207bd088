#pragma once
// Asio's coroutine type named without Asio, for headers that only declare
// coroutines: parsing <boost/asio/awaitable.hpp> costs a few hundred Boost
// headers, and a declaration needs none of them. Code that awaits one, or
// defines one, includes <boost/asio/awaitable.hpp> as before.
//
//   runtime::Awaitable<int> count(std::string name);   // a header
//   boost::asio::awaitable<int> count(std::string name) { ... }   // its .cpp
//
// Asio gives the executor its default only in its own header, so the alias
// spells it out; both spellings are the one type.

// Asio's own names, so its spelling.
namespace boost::asio {
class any_io_executor;  // NOLINT(readability-identifier-naming)
template <typename T, typename Executor>
class awaitable;  // NOLINT(readability-identifier-naming)
}  // namespace boost::asio

namespace runtime {

template <class T>
using Awaitable = boost::asio::awaitable<T, boost::asio::any_io_executor>;

}  // namespace runtime
