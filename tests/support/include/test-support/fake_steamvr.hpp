#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test-support/temp_env.hpp"

namespace test_support {

// A SteamVR installation inside a TempEnv: a runtime folder holding the fake
// OpenVR library (bin/linux64/libopenvr_api.so), a configuration folder, and
// SteamVR's path file naming both. The fake library's answers and its call
// log are files of a control folder named by FAKE_OPENVR_DIR.
class FakeSteamVr {
 public:
  explicit FakeSteamVr(TempEnv& env);

  std::filesystem::path runtime() const { return root_ / "runtime"; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path library() const { return runtime() / "bin/linux64/libopenvr_api.so"; }
  // ${XDG_CONFIG_HOME}/openvr/openvrpaths.vrpath
  std::filesystem::path path_file() const;
  void write_path_file(std::string_view bytes) const;

  // Replaces the library with a build that lacks VR_GetGenericInterface.
  void use_library_without_interface() const;
  void set_init_error(int code) const;
  // The answers of one table entry, one per call; the last repeats.
  void set_answers(int entry, const std::vector<int>& answers) const;
  // The fake's log lines so far ("init 3", "call 0 <path> 0", "unload", ...).
  std::vector<std::string> calls() const;
  void clear_calls() const;

 private:
  std::filesystem::path control() const { return root_ / "control"; }
  std::filesystem::path root_;
};

}  // namespace test_support
