// A stand-in for SteamVR's OpenVR runtime library. What it answers and what
// it was asked live in files of the folder named by FAKE_OPENVR_DIR:
//   init_error     the error VR_InitInternal2 reports (absent: 0)
//   answers_<i>    the answers of table entry i, one per call, the last repeated
//   calls.log      one line per call, appended: "init <type>", "interface <name>",
//                  "call <i> <args...>", "shutdown", "unload"
// Plain C files only, so nothing keeps the library loaded after dlclose.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string control_file(const std::string& name) {
  const char* dir = std::getenv("FAKE_OPENVR_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

void log_call(const std::string& line) {
  if (std::FILE* f = std::fopen(control_file("calls.log").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::vector<std::string> logged() {
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(control_file("calls.log").c_str(), "r");
  if (f == nullptr) return lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  std::fclose(f);
  return lines;
}

std::vector<int> read_numbers(const std::string& name) {
  std::vector<int> out;
  std::FILE* f = std::fopen(control_file(name).c_str(), "r");
  if (f == nullptr) return out;
  for (int v = 0; std::fscanf(f, "%d", &v) == 1;) out.push_back(v);
  std::fclose(f);
  return out;
}

int read_number(const std::string& name, int fallback) {
  auto v = read_numbers(name);
  return v.empty() ? fallback : v.front();
}

// The answer of this call of entry i: the nth number of answers_<i>, where n
// counts the earlier calls of that entry in the log.
std::int32_t answer(int index) {
  const std::string prefix = "call " + std::to_string(index) + " ";
  int earlier = -1;  // this call is already logged
  for (const auto& l : logged()) {
    if (l.rfind(prefix, 0) == 0) ++earlier;
  }
  const auto answers = read_numbers("answers_" + std::to_string(index));
  if (answers.empty()) return 0;
  if (earlier >= static_cast<int>(answers.size())) return answers.back();
  return answers[static_cast<std::size_t>(earlier < 0 ? 0 : earlier)];
}

std::int32_t add_manifest(const char* path, bool temporary) {
  log_call("call 0 " + std::string(path) + " " + (temporary ? "1" : "0"));
  return answer(0);
}
std::int32_t remove_manifest(const char* path) {
  log_call("call 1 " + std::string(path));
  return answer(1);
}
std::int32_t identify(std::uint32_t pid, const char* key) {
  log_call("call 11 " + std::to_string(pid) + " " + key);
  return answer(11);
}
std::int32_t clear_scene(const char* key) {
  log_call("call 25 " + std::string(key));
  return answer(25);
}
std::int32_t unexpected_entry() {
  log_call("call unexpected");
  return 1;
}

using AnyFn = void (*)();

struct Table {
  AnyFn entries[40];
  Table() {
    for (auto& e : entries) e = reinterpret_cast<AnyFn>(&unexpected_entry);
    entries[0] = reinterpret_cast<AnyFn>(&add_manifest);
    entries[1] = reinterpret_cast<AnyFn>(&remove_manifest);
    entries[11] = reinterpret_cast<AnyFn>(&identify);
    entries[25] = reinterpret_cast<AnyFn>(&clear_scene);
  }
};

Table table;

__attribute__((destructor)) void on_unload() { log_call("unload"); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint32_t VR_InitInternal2(std::int32_t* error, std::int32_t type,
                                                                      const char* startup_info) {
  log_call("init " + std::to_string(type) + (startup_info != nullptr ? " with-startup-info" : ""));
  *error = read_number("init_error", 0);
  return *error == 0 ? 1 : 0;
}

__attribute__((visibility("default"))) void VR_ShutdownInternal() { log_call("shutdown"); }

#ifndef FAKE_OPENVR_WITHOUT_INTERFACE
__attribute__((visibility("default"))) void* VR_GetGenericInterface(const char* name, std::int32_t* error) {
  log_call("interface " + std::string(name));
  *error = read_number("interface_error", 0);
  return *error == 0 ? static_cast<void*>(&table) : nullptr;
}
#endif
}
