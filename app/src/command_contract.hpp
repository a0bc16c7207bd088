#pragma once
// The page's contract with the back end: every command with its run mode, its
// argument keys, kinds and shapes and the shape of its answer, every event
// the page can hear with the shape of its payload, and the records those
// shapes name, and the words of the failures the page tells apart, as one
// JSON text. The build writes it to command-contract.json;
// the page's types are generated from it, and the page's tests check each
// call and subscription of the page against it.

#include <expected>
#include <string>

namespace orvane {

// {"commands":[{"name":N,"mode":M,"args":[{"key":K,"kind":T,"optional":B,"shape":S},...],"answer":S},...],
//  "events":[E,...],"payloads":{E:S,...},"errorKinds":{KIND:[TEXT,...],...},"records":{NAME:S,...}}
// Commands in table order, then the shell's plugin commands (mode "shell"); events the back end's then the shell's; payloads
// and records by name; the error kinds the page tells apart by their words
// (error_kinds.hpp), by name. A shape is records::Shapes' description. Fails
// with the names two different records share, or a kind listed twice.
std::expected<std::string, std::string> command_contract_json();

}  // namespace orvane
