#pragma once
// A publication against the loopback registry, as the package tests drive
// it: a package folder to publish, the registry's answers to a publication
// it accepts, and a private temporary folder that must be empty afterwards.
//
//   kpm_publish::accept_publications(reg);
//   const auto tmp = kpm_publish::private_tmp(env);
//   ... publish kpm_publish::package_folder(env.root() / "pkg") ...
//   EXPECT_EQ(kpm_publish::entries(tmp), std::vector<std::string>{});

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test-support/fake_registry.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace kpm_publish {

inline constexpr std::string_view package_json =
    R"({"name":"com.me.pkg","version":"1.0.0","displayName":"Pkg","description":"d","unity":"2022.3",)"
    R"("author":{"name":"Ann"},"license":"MIT"})";

inline std::string begin_reply(const test_support::FakeRegistry& reg) {
  return R"({"data":{"kpm":{"beginPublish":{"id":"pub_1","upload":{"kind":"single","url":")" +
         reg.storage_url("/upload/1") + R"(","partSize":0,"headers":[]}}}}})";
}

// Two reasons, one with a path, and a state this launcher has no word for.
inline constexpr std::string_view complete_reply =
    R"({"data":{"kpm":{"completePublish":{"id":"pub_1","name":"com.me.pkg","version":"1.0.0","state":"held",)"
    R"("reasons":[{"code":"E_SIZE","path":"Assets/big.bin","message":"too large"},{"code":"scan","message":"queued"}],)"
    R"("progress":{"bytesHashed":0,"totalBytes":0}}}}})";

// A publication the registry accepts.
inline void accept_publications(test_support::FakeRegistry& reg) {
  reg.reply("BeginPublish", begin_reply(reg));
  reg.storage("/upload/1", {200}, "\"etag-1\"");
  reg.reply("CompletePublish", std::string(complete_reply));
  reg.reply("AbortPublish", R"({"data":{"kpm":{"abortPublish":true}}})");
}

// `dir` made a package folder of com.me.pkg 1.0.0.
inline std::filesystem::path package_folder(const std::filesystem::path& dir) {
  test_support::write_file(dir / "package.json", package_json);
  test_support::write_file(dir / "package.json.meta", "guid: 1");
  return dir;
}

// A temporary folder of the test's own (TMPDIR), where a publication stages
// what it uploads.
inline std::filesystem::path private_tmp(test_support::TempEnv& env) {
  const auto tmp = env.root() / "tmp";
  std::filesystem::create_directories(tmp);
  env.set("TMPDIR", tmp.string());
  return tmp;
}

// The names in a folder.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

}  // namespace kpm_publish
