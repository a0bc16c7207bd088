#pragma once
// The shell plugins' commands as the page's contract describes them: each
// command's argument keys with the JSON they take, and what a success answers.

#include <span>
#include <string_view>
#include <vector>

namespace records {
class Shapes;
}

namespace shell {

using ShapeFn = void (*)(records::Shapes&);

struct PluginArg {
  std::string_view key;
  bool optional = false;
  ShapeFn shape = nullptr;
  // One of the arguments marked so must be given (each alone is optional).
  bool one_of = false;
};

struct PluginDescription {
  std::string_view name;  // with the prefix: "plugin:window|show"
  std::span<const PluginArg> args;
  ShapeFn answer = nullptr;  // none: not described
};

// Every plugin command, in the plugins' order.
std::vector<PluginDescription> plugin_descriptions();

}  // namespace shell
