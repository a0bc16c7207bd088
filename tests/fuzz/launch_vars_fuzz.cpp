// links: kdist_core
// Feeds arbitrary text to the launch-profile placeholder expansion. The
// input is "name=value" lines for the table, a blank line, then the text.
// A text without "${" comes out as it went in; a reference to a missing or
// empty name fails the whole text; expanding a whole profile leaves out
// exactly the parts that fail alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kdist-core/launch.hpp"

namespace {

namespace launch = kdist_core::launch;

launch::VarTable table_of(std::string_view lines) {
  launch::VarTable vars;
  while (!lines.empty()) {
    const auto lf = lines.find('\n');
    const std::string_view line = lines.substr(0, lf);
    if (const auto eq = line.find('='); eq != std::string_view::npos)
      vars.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    if (lf == std::string_view::npos) break;
    lines.remove_prefix(lf + 1);
  }
  return vars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find("\n\n");
  const launch::VarTable vars = table_of(input.substr(0, cut));
  const std::string_view text = cut == std::string_view::npos ? input : input.substr(cut + 2);

  const auto expanded = launch::expand_vars(text, vars);
  if (text.find("${") == std::string_view::npos && expanded != std::string(text)) std::abort();
  // The same text with no table: only texts that name nothing expand.
  const auto bare = launch::expand_vars(text, {});
  if (bare && !expanded) std::abort();

  // The text's lines as a profile's arguments, environment and folder.
  launch::LaunchProfile profile;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    profile.args.emplace_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  for (std::size_t i = 0; i < profile.args.size(); ++i) profile.env["V" + std::to_string(i)] = profile.args[i];
  profile.working_dir = std::string(text);
  const launch::ResolvedLaunch resolved = profile.resolve(vars);
  std::size_t kept = 0;
  for (const auto& a : profile.args) {
    const auto one = launch::expand_vars(a, vars);
    if (!one) continue;
    if (kept >= resolved.args.size() || resolved.args[kept] != *one) std::abort();
    ++kept;
  }
  if (kept != resolved.args.size() || resolved.env.size() != kept) std::abort();
  if (resolved.working_dir != expanded) std::abort();
  return 0;
}
