#pragma once
// One command at a time through orvane-invoke: send it, wait for its answer.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "records/records.hpp"
#include "test-support/conversation.hpp"

// The answer as written without its id: {"ok":RESULT} or {"err":TEXT}.
inline std::string ask(test_support::Conversation& c, int id, std::string_view cmd, std::string_view args = "{}") {
  c.send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args));
  const std::string prefix = fmt::format(R"({{"id":{},)", id);
  auto line = c.wait_for([&](const std::string& l) { return l.starts_with(prefix); });
  if (!line) return "no answer";
  return "{" + line->substr(prefix.size());
}

// The "ok" value of an answer, parsed; null when it is an error.
inline records::Value ok_value(const std::string& answer) {
  auto v = records::parse(answer);
  if (!v || !v->find("ok")) return records::Value();
  return *v->find("ok");
}
