// creator-road FOLDER: serves, on 127.0.0.1, the package repositories a
// creator works with and lays out the projects they start from in FOLDER,
// then prints one JSON line with the addresses and paths and serves until
// standard input ends. The input line "publish" puts the tool's second
// version into the registry, as its author would release it while the
// creator works (answered with the line "published").
//
//   registry  com.roadworks.tool 1.0.0, later 1.1.0 (each needing
//             com.roadworks.base ^1.0.0) and com.roadworks.other, from a
//             publisher the registry has not verified, and the template
//             package com.roadworks.starter (the one a first run finds)
//   typed     the template package com.roadworks.template, whose project asks
//             for com.roadworks.tool
//   linked    one more package, for the repository added through a link
//   FOLDER/Unity/RoadAvatar  a Unity project without packages
//   FOLDER/Mck/RoadWorld     a project set up with MCK: a Marrow package and
//                            com.roadworks.other in Packages/mpm-manifest.json
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "test-support/package_repos.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::PackageRepos;

constexpr const char* editor = "2022.3.22f1";
constexpr const char* publisher = R"("publisher":{"id":"pub-road","handle":"Road Works","verified":false})";

// The files with the .meta file Unity keeps beside every file and folder of a
// package, package.json's included, as a published package has them.
PackageRepos::Files with_meta(const std::string& package, PackageRepos::Files files) {
  std::set<std::string> metas = {"package.json.meta"};
  for (const auto& [path, content] : files) {
    metas.insert(path + ".meta");
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty(); folder = folder.parent_path())
      metas.insert(folder.string() + ".meta");
  }
  const std::string package_prefix = package + "/";
  for (const auto& meta : metas) {
    const std::string guid = test_support::ListingBuilder::sha256_hex(package_prefix + meta).substr(0, 32);
    files.emplace_back(meta, "fileFormatVersion: 2\nguid: " + guid + "\n");
  }
  return files;
}

std::string members(const std::string& display_name, const std::string& more = "") {
  return "{\"displayName\":" + nlohmann::json(display_name).dump() + "," + publisher +
         (more.empty() ? "" : "," + more) + "}";
}

void offer_packages(PackageRepos& repos) {
  const std::string needs_base = R"("kpmDependencies":{"com.roadworks.base":"^1.0.0"})";
  repos.offer("registry", "com.roadworks.base", "1.0.0", members("Road Base"),
              with_meta("com.roadworks.base", {{"Runtime/Base.cs", "public class Base {}\n"}}));
  repos.offer("registry", "com.roadworks.tool", "1.0.0", members("Road Tool", needs_base),
              with_meta("com.roadworks.tool", {{"Runtime/Tool.cs", "public class Tool {}\n"}}));
  repos.offer("registry", "com.roadworks.other", "1.0.0", members("Road Other"),
              with_meta("com.roadworks.other", {{"Runtime/Other.cs", "public class Other {}\n"}}));

  const std::string template_manifest = R"({"dependencies":{"com.roadworks.tool":{"version":"^1.0.0"}}})";
  const PackageRepos::Files template_files = {
      {"Assets/Scenes.meta", "fileFormatVersion: 2\nguid: 4\n"},
      {"Assets/Scenes/Start.unity", "scene\n"},
      {"Assets/Scenes/Start.unity.meta", "guid: 5\n"},
      {"Packages/manifest.json", "{\"dependencies\":{}}\n"},
      {"Packages/kpm-manifest.json", template_manifest},
      {"ProjectSettings/ProjectVersion.txt", std::string("m_EditorVersion: ") + editor + "\n"}};
  repos.offer("typed", "com.roadworks.template", "1.0.0",
              members("Road Template", R"("kpmType":"template","unity":"2022.3")"), template_files);
  // The registry lists one too, so a first run's setup has a template to
  // create from before any repository is added.
  repos.offer("registry", "com.roadworks.starter", "1.0.0",
              members("Road Starter", R"("kpmType":"template","unity":"2022.3")"), template_files);

  repos.offer("linked", "com.roadworks.linked", "1.0.0", members("Road Linked"),
              with_meta("com.roadworks.linked", {{"Runtime/Linked.cs", "public class Linked {}\n"}}));
}

void publish_update(PackageRepos& repos) {
  repos.offer("registry", "com.roadworks.tool", "1.1.0",
              members("Road Tool", R"("kpmDependencies":{"com.roadworks.base":"^1.0.0"})"),
              with_meta("com.roadworks.tool", {{"Runtime/Tool.cs", "public class Tool { public int Level = 2; }\n"},
                                               {"Runtime/ToolExtras.cs", "public class ToolExtras {}\n"}}));
}

// A project already there (a kept FOLDER of an earlier run) stays as the
// creator left it.
void lay_out_projects(const fs::path& folder) {
  if (!fs::exists(folder / "Unity" / "RoadAvatar")) {
    test_support::UnityProject unity(folder / "Unity" / "RoadAvatar");
    unity.editor_version(editor).file("Assets/Avatar.prefab", "prefab\n");
  }
  if (!fs::exists(folder / "Mck" / "RoadWorld")) {
    test_support::UnityProject mck(folder / "Mck" / "RoadWorld");
    mck.editor_version(editor)
        .file("Assets/World.unity", "scene\n")
        .mpm_manifest(R"({"dependencies":{"com.marrow.core":{"version":"1.0.0"},)"
                      R"("com.roadworks.other":{"version":"^1.0.0"}}})");
  }
  fs::create_directories(folder / "New");
}

constexpr const char* usage_text =
    "usage: creator-road [--port N] FOLDER\n"
    "Serves the creator's package repositories on 127.0.0.1 (on port N when given) and lays out\n"
    "the projects a creator starts from in FOLDER; prints one JSON line with their addresses and\n"
    "paths, then serves until standard input ends. The input line \"publish\" adds the tool's\n"
    "second version to the registry (answered \"published\").\n";

int usage_error(const std::string& why) {
  std::fprintf(stderr, "creator-road: %s\n%s", why.c_str(), usage_text);
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  // --port N keeps the repositories on that port of 127.0.0.1: a launcher
  // that kept a repository added by its address finds it there again.
  int port = 0;
  std::optional<std::string> folder_arg;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (arg == "--port") {
      if (i + 1 == argc) return usage_error("--port takes a port");
      const std::string_view value = argv[++i];
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc{} || end != value.data() + value.size() || port < 0 || port > 65535)
        return usage_error("--port takes a port from 0 to 65535");
    } else if (arg.starts_with("-")) {
      return usage_error("unknown option " + std::string(arg));
    } else if (folder_arg) {
      return usage_error("one FOLDER only");
    } else {
      folder_arg = std::string(arg);
    }
  }
  if (!folder_arg) return usage_error("no FOLDER");
  const fs::path folder = fs::absolute(*folder_arg);
  PackageRepos repos(port);
  offer_packages(repos);
  lay_out_projects(folder);

  const nlohmann::json addresses = {
      {"registry", repos.base_url("registry")},
      {"typed", repos.listing_url("typed")},
      {"linked", repos.listing_url("linked")},
      {"unityProject", (folder / "Unity" / "RoadAvatar").string()},
      {"mckProject", (folder / "Mck" / "RoadWorld").string()},
      {"newProjects", (folder / "New").string()},
  };
  std::cout << addresses.dump() << '\n' << std::flush;

  for (std::string line; std::getline(std::cin, line);) {
    if (line == "publish") {
      publish_update(repos);
      std::cout << "published\n" << std::flush;
    } else if (!line.empty()) {
      std::fprintf(stderr, "creator-road: unknown line %s\n", line.c_str());
    }
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "creator-road: %s\n", e.what());
  return 1;
}
