#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace test_support {

// A fresh HOME, XDG folders, ProgramFiles and LOCALAPPDATA under one
// temporary folder; the previous environment comes back on destruction.
class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path program_files() const { return root_ / "ProgramFiles"; }
  std::filesystem::path local_app_data() const { return root_ / "LocalAppData"; }

  // Sets (or with nullopt unsets) a variable for the life of this object.
  void set(const std::string& name, std::optional<std::string> value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A temporary folder removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
