/*
 * Fills in launch settings by replacing ${name} references from a table of variables. resolve
 * copies the executable unchanged and passes arguments, environment values and the working
 * directory through expand_vars; one that can't be expanded is left out rather than passed on half
 * filled.
 */
#include "kdist-core/launch.hpp"

#include <cstring>

namespace kdist_core::launch {

std::optional<std::string> expand_vars(std::string_view text, const VarTable& vars) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto* base = text.data();
    const void* hit = std::memchr(base + i, '$', text.size() - i);
    if (hit == nullptr) {
      out.append(text.substr(i));
      break;
    }
    const std::size_t dollar = static_cast<const char*>(hit) - base;
    out.append(text.substr(i, dollar - i));
    const std::size_t next = dollar + 1;
    // A doubled dollar before a brace is the escape for a literal ${, so $${A} comes out as ${A}
    // without a lookup.
    if (next + 1 < text.size() && text[next] == '$' && text[next + 1] == '{') {
      out.append("${");
      i = next + 2;
    } else if (next < text.size() && text[next] == '{') {
      const std::size_t close = text.find('}', next + 1);
      if (close == std::string_view::npos) {
        // An unclosed reference is not an error: everything from the dollar on is copied as text.
        out.append(text.substr(dollar));
        break;
      }
      const auto name = text.substr(next + 1, close - next - 1);
      const auto it = vars.find(name);
      // An empty value counts as missing, and either case fails the whole text.
      if (it == vars.end() || it->second.empty()) return std::nullopt;
      // The inserted value is not scanned again, so a reference inside it stays literal.
      out.append(it->second);
      i = close + 1;
    } else {
      out.push_back('$');
      i = next;
    }
  }
  return out;
}

std::vector<std::string> expand_args(const std::vector<std::string>& args, const VarTable& vars) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) {
    if (auto v = expand_vars(a, vars)) out.push_back(std::move(*v));
  }
  return out;
}

ResolvedLaunch LaunchProfile::resolve(const VarTable& vars) const {
  ResolvedLaunch r;
  r.executable = executable;
  r.args = expand_args(args, vars);
  for (const auto& [k, v] : env) {
    if (auto e = expand_vars(v, vars)) r.env.emplace(k, std::move(*e));
  }
  if (working_dir) r.working_dir = expand_vars(*working_dir, vars);
  return r;
}

}  // namespace kdist_core::launch
