// links: orvane_app
// Feeds arbitrary argument objects to the typed decoding of every command of
// the page, as the dispatcher checks them before a body runs. A refusal
// names one of the command's own keys in the dispatcher's words; a value one
// kind accepts reads back the same once written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/command_param.hpp"
#include "core/event_sink.hpp"
#include "dispatch.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "setup.hpp"

namespace {

struct QuietEvents final : orvane::core::EventSink {
  void send(std::string_view, std::string) override {}
  void send_to(std::string_view, std::string_view, std::string) override {}
  void notify(std::string, std::optional<std::string>) override {}
  void show_main_window() override {}
  void raise_main_window() override {}
};

const orvane::CommandParts& parts() {
  static runtime::Runtime rt(1);
  static const orvane::CommandParts built = [] {
    orvane::CommandParts p;
    p.runtime = &rt;
    p.state = orvane::make_app_state(std::make_shared<QuietEvents>(), rt);
    return p;
  }();
  return built;
}

// A value T accepts is written out and read again unchanged.
template <class T>
void reads_back(const records::Value& v) {
  if (orvane::check_param<T>(v)) return;
  const T decoded = orvane::decode_param<T>(&v);
  auto text = records::to_text(decoded);
  if (!text) std::abort();
  auto again = records::parse(*text);
  if (!again || orvane::check_param<T>(*again)) std::abort();
  if (!(orvane::decode_param<T>(&*again) == decoded)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string args(reinterpret_cast<const char*>(data), size);
  for (const orvane::Command* command : orvane::command_table()) {
    const auto refused = orvane::argument_error(parts(), *command, args);
    if (!refused) continue;
    bool named = false;
    for (const orvane::Param& p : command->params)
      named = named || refused->starts_with(fmt::format("invalid args `{}` for command `{}`: ", p.key, command->name));
    if (!named) std::abort();
  }
  auto parsed = records::parse(args);
  if (!parsed || !parsed->is_object()) return 0;
  for (const records::Member& m : parsed->as_object().members()) {
    reads_back<std::string>(m.value);
    reads_back<bool>(m.value);
    reads_back<std::uint32_t>(m.value);
    reads_back<std::uint64_t>(m.value);
    reads_back<std::vector<std::string>>(m.value);
    reads_back<std::optional<std::uint32_t>>(m.value);
  }
  return 0;
}
