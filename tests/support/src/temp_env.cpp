/*
 * Gives a test its own temporary folder and, where wanted, a whole private set of home and data
 * folders announced through environment variables. The original value of each variable is
 * remembered at its first change and put back at the end, before the folder is removed.
 */
#include "test-support/temp_env.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace test_support {
namespace fs = std::filesystem;

namespace {
fs::path make_temp_dir() {
  // mkdtemp replaces the six X characters in this very string, so it must be writable and
  // afterwards holds the real path.
  std::string tmpl = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
}  // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::~TempDir() {
  // With an error code, a failed removal is ignored and does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TempEnv::TempEnv() : root_(make_temp_dir()) {
  const std::pair<const char*, fs::path> vars[] = {
      {"HOME", home()},
      {"XDG_DATA_HOME", root_ / "home/.local/share"},
      {"XDG_STATE_HOME", root_ / "home/.local/state"},
      {"XDG_CONFIG_HOME", root_ / "home/.config"},
      {"XDG_CACHE_HOME", root_ / "home/.cache"},
      {"XDG_RUNTIME_DIR", root_ / "run"},
      {"ProgramFiles", program_files()},
      {"LOCALAPPDATA", local_app_data()},
  };
  for (const auto& [name, dir] : vars) {
    fs::create_directories(dir);
    set(name, dir.string());
  }
  // The XDG rules want the runtime folder open to its owner alone, whatever the umask allowed.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}

TempEnv::~TempEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void TempEnv::set(const std::string& name, std::optional<std::string> value) {
  // Only the first change is recorded: with HOME at /a, setting /b and then /c still restores /a.
  // An unset variable is saved as nullopt and unset again at the end.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace test_support
