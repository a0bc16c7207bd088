#pragma once
// The page's contract with the back end: every command with its run mode and
// its argument keys and kinds, and every event the page can hear, as one
// JSON text. The build writes it to command-contract.json, and the page's
// tests check each call and subscription of the page against it.

#include <string>

namespace orvane {

// {"commands":[{"name":N,"mode":M,"args":[{"key":K,"kind":T,"optional":B},...]},...],"events":[E,...]}
// in table order, then the back end's events, then the shell's own.
std::string command_contract_json();

}  // namespace orvane
