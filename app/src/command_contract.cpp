#include "command_contract.hpp"

#include <string_view>

#include "boundary/events.hpp"
#include "dispatch.hpp"
#include "records/writer.hpp"
#include "shell/shell.hpp"

namespace orvane {

namespace {

struct KindText {
  std::string_view kind;
  bool optional = false;
};

// The kinds in the page's words: JSON value types, or the record's name.
KindText kind_text(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return {"string"};
    case ArgKind::OptText: return {"string", true};
    case ArgKind::Bool: return {"boolean"};
    case ArgKind::OptBool: return {"boolean", true};
    case ArgKind::OptU64: return {"u64", true};
    case ArgKind::U32: return {"u32"};
    case ArgKind::U64: return {"u64"};
    case ArgKind::TextList: return {"string[]"};
    case ArgKind::OptTextList: return {"string[]", true};
    case ArgKind::PairList: return {"[string, string][]"};
    case ArgKind::Any: return {"json", true};
    case ArgKind::Tool: return {"Tool"};
    case ArgKind::CustomGameInput: return {"CustomGameInput"};
    case ArgKind::LaunchRequest: return {"LaunchRequest"};
    case ArgKind::LaunchOverrides: return {"LaunchOverrides"};
    case ArgKind::ChangeOp: return {"ChangeOp"};
    case ArgKind::CreateRequest: return {"CreateRequest"};
    case ArgKind::KpmPrefsUpdate: return {"KpmPrefsUpdate"};
    case ArgKind::TemplateDefinition: return {"TemplateDefinition"};
    case ArgKind::ClearRequest: return {"ClearRequest"};
    case ArgKind::InstallRequest: return {"InstallRequest"};
    case ArgKind::AcceleratorPrefsUpdate: return {"AcceleratorPrefsUpdate"};
  }
  return {"json", true};
}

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
  for (const CommandSpec& command : command_table()) {
    w.begin_object();
    w.key("name");
    w.string(command.name);
    w.key("mode");
    w.string(mode_text(command.mode));
    w.key("args");
    w.begin_array();
    for (std::size_t i = 0; i < command.arg_count; ++i) {
      const KindText kind = kind_text(command.args[i].kind);
      w.begin_object();
      w.key("key");
      w.string(command.args[i].key);
      w.key("kind");
      w.string(kind.kind);
      w.key("optional");
      w.boolean(kind.optional);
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
