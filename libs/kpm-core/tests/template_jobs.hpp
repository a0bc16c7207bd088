#pragma once

// What the template creation and publishing tests share: a loopback registry
// serving one listing and its archives, a context pointed at it, a store of
// template folders, and a private TMPDIR whose leftovers each test checks.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kpm-core/context.hpp"
#include "runtime/runtime.hpp"
#include "test-support/files.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/temp_env.hpp"

namespace template_jobs {

using Files = std::vector<std::pair<std::string, std::string>>;

// A Unity project as a template package carries it (its package.json aside).
inline Files project_files(const std::string& editor_version = "2022.3.22f1") {
  Files files = {
      {"Assets/Scene.unity", "scene"},
      {"Assets/Scene.unity.meta", "guid: 1"},
      {"Packages/manifest.json", "{}"},
      {"package.json.meta", "guid: 2"},
  };
  if (!editor_version.empty()) {
    files.emplace_back("ProjectSettings/ProjectVersion.txt", "m_EditorVersion: " + editor_version + "\n");
  }
  return files;
}

// A template package archive; `manifest_extra` is a JSON object text.
inline std::string template_zip(const std::string& name, const std::string& version,
                                const std::string& manifest_extra = R"({"kpmType":"template"})",
                                const Files& files = project_files()) {
  return test_support::ListingBuilder::package_zip(name, version, files, manifest_extra);
}

class TemplateJobs : public ::testing::Test {
 protected:
  TemplateJobs() : context(dir / "home", kpm_core::config::Config{}, server.url("/")) {
    std::filesystem::create_directories(tmp());
    env.set("TMPDIR", tmp().string());
    context.runtime = &rt;
  }
  // Nothing a job made in the temporary folder outlives it.
  void TearDown() override { EXPECT_EQ(tmp_entries(), std::vector<std::string>{}); }

  std::filesystem::path tmp() const { return dir / "tmp"; }
  std::filesystem::path templates() const { return dir / "templates"; }
  std::vector<std::string> tmp_entries() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(tmp())) out.push_back(entry.path().filename());
    return out;
  }

  // Offers the archive in the registry listing under /archives/<name>-<version>.zip.
  void offer(const std::string& name, const std::string& version, const std::string& zip,
             const std::string& extra = R"({"publisher":{"id":"pub-1","handle":"ada","verified":true}})") {
    const std::string path = "/archives/" + name + "-" + version + ".zip";
    registry.version(name, version, server.url(path), zip, extra);
    server.route("GET", path,
                 [zip](const test_support::HttpRequest&) { return test_support::HttpResponse::text(zip); });
    server.route("GET", "/kpm.json", [json = registry.json()](const test_support::HttpRequest&) {
      return test_support::HttpResponse::json(json);
    });
  }

  // "<templates>/<id>/template.kpmtemplate" with more members (JSON text
  // without braces) after kpmTemplate, id and base.
  std::filesystem::path store(const std::string& id, const std::string& base, const std::string& more = {}) const {
    const std::filesystem::path folder = templates() / id;
    std::string json = R"({"kpmTemplate":1,"id":")" + id + R"(","base":")" + base + "\"";
    if (!more.empty()) json += "," + more;
    test_support::write_file(folder / "template.kpmtemplate", json + "}");
    return folder;
  }

  test_support::TempDir dir;
  test_support::TempEnv env;
  test_support::HttpServer server;
  test_support::ListingBuilder registry;
  runtime::Runtime rt{2};
  kpm_core::Context context;
};

}  // namespace template_jobs
