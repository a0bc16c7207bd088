/*
 * Lays out a SteamVR folder for a test: the constructor copies in a fake OpenVR library, points
 * FAKE_OPENVR_DIR at a control folder and writes the path file that names the config and runtime
 * folders. The other methods then work on files, writing init_error and the answers into the
 * control folder and reading calls.log back from it.
 */
#include "test-support/fake_steamvr.hpp"

#include <cstdlib>
#include <fstream>

#include "test-support/build_paths.hpp"

namespace test_support {

namespace stdfs = std::filesystem;

namespace {

// The two builds of tests/support/fake_openvr, each in its own folder of the build.
stdfs::path fake_openvr_library() { return build_dir() / "fake_openvr/libopenvr_api.so"; }
stdfs::path fake_openvr_without_interface_library() {
  return build_dir() / "fake_openvr/without_interface/libopenvr_api.so";
}

void write_file(const stdfs::path& p, std::string_view bytes) {
  // An ofstream does not create folders, and by default it fails without an exception.
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

FakeSteamVr::FakeSteamVr(TempEnv& env) : root_(env.root() / "steamvr") {
  // copy_file does not create the target's folder, so this must come before it.
  stdfs::create_directories(library().parent_path());
  stdfs::create_directories(config());
  stdfs::create_directories(control());
  stdfs::copy_file(fake_openvr_library(), library(), stdfs::copy_options::overwrite_existing);
  env.set("FAKE_OPENVR_DIR", control().string());
  write_path_file(R"({"config":[")" + config().string() + R"("],"runtime":[")" + runtime().string() +
                  R"("],"version":1})");
}

stdfs::path FakeSteamVr::path_file() const {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // Without XDG_CONFIG_HOME the path is relative to the working directory.
  return stdfs::path(config_home != nullptr ? config_home : "") / "openvr/openvrpaths.vrpath";
}

void FakeSteamVr::write_path_file(std::string_view bytes) const { write_file(path_file(), bytes); }

void FakeSteamVr::use_library_without_interface() const {
  // The constructor has already put a library there, so copy_file would throw without
  // overwrite_existing.
  stdfs::copy_file(fake_openvr_without_interface_library(), library(), stdfs::copy_options::overwrite_existing);
}

void FakeSteamVr::set_init_error(int code) const { write_file(control() / "init_error", std::to_string(code)); }

void FakeSteamVr::set_answers(int entry, const std::vector<int>& answers) const {
  std::string text;
  // One answer goes on each line: {1, 0} for entry 3 puts "1" and "0" into answers_3.
  for (int a : answers) text += std::to_string(a) + "\n";
  write_file(control() / ("answers_" + std::to_string(entry)), text);
}

std::vector<std::string> FakeSteamVr::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(control() / "calls.log");
  // A log that does not exist yet gives an empty list.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void FakeSteamVr::clear_calls() const {
  std::error_code ec;
  stdfs::remove(control() / "calls.log", ec);
}

}  // namespace test_support
