// links: kpm_core platform
// Feeds arbitrary bytes to the readers of Unity Hub's files, the
// Accelerator's configuration, service and metrics texts and the mount
// table: any input must end in a value or a clean error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "kpm-core/accelerator/config.hpp"
#include "kpm-core/accelerator/detect.hpp"
#include "kpm-core/accelerator/metrics.hpp"
#include "kpm-core/accelerator/service.hpp"
#include "kpm-core/unity.hpp"
#include <platform/mounts.hpp>

namespace {

namespace stdfs = std::filesystem;

// The static's initialiser runs on the first call only, so the folder is made once and shared by
// later inputs; the process id in its name keeps parallel fuzzing processes out of each other's
// files.
const stdfs::path& hub_dir() {
  static const stdfs::path dir = [] {
    auto d = stdfs::temp_directory_path() / ("accelerator-text-fuzz-" + std::to_string(::getpid()));
    stdfs::create_directories(d);
    return d;
  }();
  return dir;
}

// Truncation drops the tail of a longer earlier input, and the temporary stream closes at the end
// of the statement, so the bytes are flushed before a reader opens the file.
void write(const stdfs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view has no terminator and may hold zero bytes, so its length alone marks the end.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace acc = kpm_core::accelerator;

  (void)acc::parse_metrics(text);
  if (auto cfg = acc::Config::parse(text)) {
    (void)cfg->protobuf_port();
    (void)cfg->http_port();
    (void)cfg->cache_min_free_bytes();
    (void)cfg->cache_min_free_percent();
  } else if (cfg.error().message().empty()) {
    // A refusal without a message counts as a failure; aborting makes the fuzzer report this
    // input.
    std::abort();
  }
  (void)acc::service_binary_path(text);
  (void)acc::parse_service_state(text);
  (void)acc::parse_service_command(text);
  (void)acc::parse_version_banner(text);
  (void)platform::parse_mountinfo(text);

  const auto& hub = hub_dir();
  // The same bytes go under every name, so no file keeps content from an earlier input.
  for (const char* name : {"editors-v2.json", "editors.json", "installedEditorBinaryMetadata.json",
                           "secondaryInstallPath.json", "modules.json"}) {
    write(hub / name, text);
  }
  (void)kpm_core::unity::hub_editors(hub, {});
  (void)kpm_core::unity::installed_modules(hub, {"windows-mono", "android"});
  return 0;
}
