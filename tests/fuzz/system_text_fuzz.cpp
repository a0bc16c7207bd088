// links: orvane_app
// Feeds arbitrary bytes to the readers of Unity's and the system's texts:
// ProjectVersion.txt (as text and as a project's file), EditorSettings.asset
// lines, `systemctl show` output and its ExecStart, Unity Hub's log lines,
// /proc/net/tcp rows and a process's /proc stat and command line (a process
// writes its own name and arguments). Any input must end in a value or
// nothing; a line rewritten in EditorSettings.asset must read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kpm-core/accelerator/editor_settings.hpp"
#include "kpm-core/project.hpp"
#include "kpm/commands/hub_modules.hpp"
#include "platform/process.hpp"
#include "platform/service_control.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace es = kpm_core::accelerator::editor_settings;

const stdfs::path& project() {
  static const stdfs::path dir = [] {
    auto d = stdfs::temp_directory_path() / ("system-text-fuzz-" + std::to_string(::getpid()));
    stdfs::create_directories(d / "ProjectSettings");
    return d;
  }();
  return dir;
}

void write(const stdfs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void unity_texts(std::string_view text) {
  if (auto version = kpm_core::project::parse_project_version(text)) {
    auto again = kpm_core::project::parse_project_version(kpm_core::project::format_project_version(*version));
    if (!again || again->editor_version != version->editor_version) std::abort();
  }
  write(project() / "ProjectSettings" / "ProjectVersion.txt", text);
  (void)kpm_core::project::read_editor_version(project());

  (void)es::read(text);
  for (std::string_view key : {es::mode_key, es::endpoint_key, es::namespace_prefix_key}) {
    if (auto value = es::parse_line(text, key)) (void)es::parse_number(*value);
    std::string edited(text);
    if (es::write_lines(edited, key, "127.0.0.1:10080")) {
      auto value = es::parse_line(edited, key);
      if (!value || *value != "127.0.0.1:10080") std::abort();
    }
  }
  (void)es::parse_number(text);
}

void hub_log(std::string_view text) {
  const stdfs::path log = project() / "info-log.json";
  write(log, text);
  orvane::kpm::LogTail tail;
  tail.offset = text.empty() ? 0 : static_cast<std::uint8_t>(text[0]);
  for (const auto& line : orvane::kpm::read_new_log_lines(log, tail)) {
    if (line.find('\n') != std::string::npos) std::abort();
  }
  // Whatever the offset was, the tail ends at the end of the file, and only
  // an unfinished last line waits in it.
  if (tail.offset != text.size()) std::abort();
  if (tail.unfinished.find('\n') != std::string::npos) std::abort();
}

void proc_texts(std::string_view text) {
  if (auto stat = platform::parse_proc_stat(text)) {
    if (stat->comm.size() >= text.size()) std::abort();
  }
  std::size_t total = 0;
  for (const auto& arg : platform::split_command_line(text)) total += arg.size() + 1;
  if (total < text.size() || total > text.size() + 1) std::abort();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    (void)platform::parse_tcp_row(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  unity_texts(text);
  const std::string output(text);
  (void)platform::parse_systemctl_show(output);
  (void)platform::parse_exec_start(output);
  hub_log(text);
  proc_texts(text);
  return 0;
}
