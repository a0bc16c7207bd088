#pragma once
// For a thread the shell does not own, which may outlive it: a poster runs
// `fn` with the shell on the event loop while the shell lives, and drops it
// once the shell is gone. Shell::poster() makes one.

#include <functional>

namespace shell {

class Shell;

using Poster = std::function<void(std::function<void(Shell&)> fn)>;

}  // namespace shell
