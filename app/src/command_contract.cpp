#include "command_contract.hpp"

#include <string_view>

#include "boundary/events.hpp"
#include "dispatch.hpp"
#include "records/writer.hpp"
#include "shell/shell.hpp"

namespace orvane {

namespace {

std::string_view mode_text(RunMode mode) {
  switch (mode) {
    case RunMode::at_once: return "at_once";
    case RunMode::task: return "task";
    case RunMode::blocking: return "blocking";
  }
  return "task";
}

}  // namespace

std::string command_contract_json() {
  records::Writer w;
  w.begin_object();
  w.key("commands");
  w.begin_array();
  for (const Command* command : command_table()) {
    w.begin_object();
    w.key("name");
    w.string(command->name);
    w.key("mode");
    w.string(mode_text(command->mode));
    w.key("args");
    w.begin_array();
    for (const Param& param : command->params) {
      w.begin_object();
      w.key("key");
      w.string(param.key);
      w.key("kind");
      w.string(param.kind);
      w.key("optional");
      w.boolean(param.optional);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("events");
  w.begin_array();
  for (std::string_view event : boundary::page_events) w.string(event);
  for (std::string_view event : {shell::kFocusEvent, shell::kBlurEvent, shell::kDeepLinkEvent}) w.string(event);
  w.end_array();
  w.end_object();
  return w.text();
}

}  // namespace orvane
