// Compiled, never linked, by scripts/check-command-modes: a body that awaits
// declared with the run mode DECLARED_MODE. Only `task` may compile, since
// the dispatcher runs an awaiting body as a task whatever it is declared.
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/command.hpp"

// Read alone (by clang-tidy), it declares the one mode that compiles.
#ifndef DECLARED_MODE
#define DECLARED_MODE task
#endif

namespace {

boost::asio::awaitable<orvane::Reply> awaits(orvane::Call&) { co_return std::nullopt; }

orvane::Reply returns_at_once(orvane::Call&) { return std::nullopt; }

}  // namespace

// A body that does not await may be declared in any mode.
const orvane::Command blocking_body =
    orvane::command<&returns_at_once>("returns_at_once", orvane::Section::app, orvane::RunMode::blocking, 0);

const orvane::Command declared =
    orvane::command<&awaits>("awaits", orvane::Section::app, orvane::RunMode::DECLARED_MODE, 0);
