/*
 * These tests run template creation from end to end: a package from the loopback registry, an
 * archive on disk or a stored template folder is laid down in a target folder, and the resulting
 * files, warnings, errors and requests are checked. What a source needs is set up first: `offer`
 * publishes archives in the listing, `store` writes template folders, and `create` then runs the
 * job to its end on the fixture's runtime. The server's request log grows through a whole test, so
 * a count or a look at the last request holds only at the point where it stands. A target that
 * already has files is refused, so tests that run more than one job clear the target or use
 * another one.
 */
#include "kpm-core/template_create.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/auth.hpp"
#include "kpm-core/project.hpp"
#include "template_jobs.hpp"
#include "test-support/files.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace templates = kpm_core::templates;
using kpm_core::errors::Error;
using template_jobs::template_zip;
using templates::CreatedProject;
using templates::CreateOptions;
using templates::TemplateSource;
using test_support::read_file;
using test_support::write_file;
using testing::ElementsAre;
using testing::HasSubstr;

class CreateProject : public template_jobs::TemplateJobs {
 protected:
  // Blocks until the job is done, so callers see a finished project or an error. The templates
  // folder is filled in only when the test gave none.
  std::expected<CreatedProject, Error> create(TemplateSource source, const stdfs::path& target,
                                              CreateOptions options = {}) {
    if (!options.templates_dir) options.templates_dir = templates();
    // Before `::` only namespaces and types are looked up, so `templates::` still means the alias
    // although the fixture has a member function `templates()`.
    return rt.block_on(templates::create_project(context, std::move(source), target, std::move(options)));
  }
  // The target is the same on each call: a test that calls this again has to remove what an
  // earlier run left there.
  std::expected<CreatedProject, Error> create_from(const stdfs::path& folder, CreateOptions options = {}) {
    return create(TemplateSource{TemplateSource::Template{folder}}, target(), std::move(options));
  }
  stdfs::path target() const { return dir / "new"; }
  // The archive on disk, for sources that name one.
  TemplateSource archive(const std::string& zip) {
    // The file name is fixed, so a second call puts other bytes behind a source returned earlier.
    // Use each source before making the next one.
    write_file(dir / "given.zip", zip);
    return TemplateSource{TemplateSource::Archive{dir / "given.zip"}};
  }
  std::size_t requests_of(const std::string& path) const {
    std::size_t n = 0;
    // `==` binds tighter than `?:`, so this adds 1 for an exact match of the path and 0 otherwise.
    for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  // Keeps only the paths under which `offer` serves archives, in the order they were asked for.
  // Listing requests are left out, so a test can compare downloads alone.
  std::vector<std::string> archive_requests() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.path.starts_with("/archives/")) out.push_back(r.path);
    return out;
  }
};

// The two refusals have to run first: the request count must still be zero after them, and the
// accepted run at the end does fetch.
TEST_F(CreateProject, TargetIsCheckedBeforeAnythingIsFetched) {
  offer("com.example.tpl", "1.0.0", template_zip("com.example.tpl", "1.0.0"));
  const TemplateSource package{TemplateSource::Package{"com.example.tpl", std::nullopt}};

  // One file is enough to make the target count as taken.
  write_file(target() / "left.txt", "x");
  auto busy = create(package, target());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), target().string() + " exists and is not empty");

  // A regular file as target fails in another way, as an Io error that starts with the path. The
  // system's own wording after the colon is not compared.
  write_file(dir / "file", "x");
  auto file = create(package, dir / "file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), Error::Kind::Io);
  EXPECT_THAT(file.error().message(), HasSubstr(dir.path().string() + "/file: "));
  EXPECT_EQ(server.request_count(), 0u);

  // An existing folder is fine as long as it is empty, and it becomes the project itself.
  stdfs::create_directories(dir / "empty");
  auto empty = create(package, dir / "empty");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->project, dir / "empty");
}

TEST_F(CreateProject, PackageFromTheRegistry) {
  // No version asks for any: the highest is laid down.
  offer("com.example.tpl", "1.0.0", template_zip("com.example.tpl", "1.0.0"));
  // `offer` publishes the listing built up so far, so after this call it holds both 1.0.0 and
  // 1.1.0.
  offer("com.example.tpl", "1.1.0", template_zip("com.example.tpl", "1.1.0"));
  context.auth = std::make_shared<kpm_core::registry::StaticAuth>("Bearer reg");

  auto made = create(TemplateSource{TemplateSource::Package{"com.example.tpl", std::nullopt}}, target());
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->project, target());
  EXPECT_EQ(made->name, "com.example.tpl");
  EXPECT_EQ(made->version, "1.1.0");
  // The chain of templates and the import list come from template folders. A package used directly
  // has neither, so both stay empty.
  EXPECT_TRUE(made->templates.empty());
  EXPECT_TRUE(made->imports.empty());
  EXPECT_TRUE(made->warnings.empty()) << testing::PrintToString(made->warnings);
  EXPECT_EQ(read_file(target() / "Assets" / "Scene.unity"), "scene");
  // The archive carries package.json and its .meta, but they describe the package and must not end
  // up in the project.
  EXPECT_FALSE(stdfs::exists(target() / "package.json"));
  EXPECT_FALSE(stdfs::exists(target() / "package.json.meta"));
  // The archive has no such file, so the job itself must have written it.
  EXPECT_TRUE(stdfs::is_regular_file(target() / "Packages" / "kpm-manifest.json"));
  // Only the chosen version is downloaded. The check stands before the pinned run, which adds a
  // second download to the log.
  EXPECT_THAT(archive_requests(), ElementsAre("/archives/com.example.tpl-1.1.0.zip"));
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer reg");

  // A version given is the range.
  auto pinned = create(TemplateSource{TemplateSource::Package{"com.example.tpl", "1.0.0"}}, dir / "pinned");
  ASSERT_TRUE(pinned) << pinned.error().message();
  // 1.1.0 is still offered, so getting 1.0.0 shows that the given version was applied.
  EXPECT_EQ(pinned->version, "1.0.0");

  // An unknown name already fails while resolving, before the target folder is made.
  auto missing = create(TemplateSource{TemplateSource::Package{"com.example.none", std::nullopt}}, dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Resolve);
  EXPECT_FALSE(stdfs::exists(dir / "none"));
}

TEST_F(CreateProject, ConfiguredRepositoryHeadersAndApproval) {
  // A community package of another repository: its own headers go with the
  // download, the registry's credential does not.
  const std::string zip = template_zip("com.example.tpl", "1.0.0");
  // A builder of its own, apart from the fixture's `registry`, so the package is listed only under
  // /other/kpm.json.
  test_support::ListingBuilder other;
  other.version("com.example.tpl", "1.0.0", server.url("/other/tpl.zip"), zip);
  // The JSON is taken when the route is set, so the version has to be added to the builder before
  // this.
  server.route("GET", "/other/kpm.json", [json = other.json()](const test_support::HttpRequest&) {
    return test_support::HttpResponse::json(json);
  });
  server.route("GET", "/other/tpl.zip",
               [zip](const test_support::HttpRequest&) { return test_support::HttpResponse::text(zip); });
  // Only `offer` sets this route, and it is not used here. An empty listing makes sure the package
  // can come only from the configured repository.
  server.route("GET", "/kpm.json",
               [](const test_support::HttpRequest&) { return test_support::HttpResponse::json(R"({"packages":{}})"); });
  const std::string repository = server.url("/other/kpm.json");
  kpm_core::config::RepoConfig configured{repository, {}, {}, {}};
  configured.headers.insert_or_assign("X-Repo-Key", "k1");
  context.config.repositories.push_back(configured);
  // Both credentials are in place at once, so the download shows which of them was sent to the
  // other repository.
  context.auth = std::make_shared<kpm_core::registry::StaticAuth>("Bearer reg");
  const TemplateSource package{TemplateSource::Package{"com.example.tpl", std::nullopt}};

  // Without approval the job stops after reading the listings: no target folder, and no request
  // for the zip.
  auto refused = create(package, target());
  ASSERT_FALSE(refused);
  ASSERT_EQ(refused.error().kind(), Error::Kind::NotApproved);
  EXPECT_EQ(refused.error().get_if<kpm_core::errors::NotApproved>()->source, repository);
  EXPECT_FALSE(stdfs::exists(target()));
  EXPECT_EQ(requests_of("/other/tpl.zip"), 0u);

  CreateOptions approve;
  approve.approve = true;
  // The same target can be used again because the refused run left nothing there.
  auto made = create(package, target(), approve);
  ASSERT_TRUE(made) << made.error().message();
  // Approving in advance skips the stop but not the notice: the warning names the repository the
  // package came from.
  EXPECT_THAT(made->warnings,
              ElementsAre("laying down third-party template com.example.tpl from " + repository + " without approval"));
  // The download has to be the last request of the run. It is copied out of the log to check its
  // path and headers together.
  const auto download = server.requests().back();
  EXPECT_EQ(download.path, "/other/tpl.zip");
  EXPECT_EQ(download.header("X-Repo-Key"), "k1");
  EXPECT_FALSE(download.header("Authorization"));
}

TEST_F(CreateProject, CommunityPackageWithApproveWarns) {
  // Here the package is in the registry's own listing, but its publisher is not verified. That
  // alone calls for approval, and the warning names the publisher's handle and id instead of a
  // repository.
  offer("com.example.tpl", "1.0.0", template_zip("com.example.tpl", "1.0.0"),
        R"({"publisher":{"id":"pub-2","handle":"bo","verified":false}})");
  CreateOptions approve;
  approve.approve = true;
  auto made = create(TemplateSource{TemplateSource::Package{"com.example.tpl", std::nullopt}}, target(), approve);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_THAT(made->warnings,
              ElementsAre("laying down community template com.example.tpl from bo (pub-2) without approval"));
}

TEST_F(CreateProject, ArchiveSource) {
  // No listing, no approval, no identity: the archive's own name counts.
  const std::string zip = template_zip("com.example.any", "3.0.0", R"({"type":"template"})",
                                       {{"Assets/Untracked.txt", "no meta"}, {"Packages/manifest.json", "{}"}});
  // The manifest says `type` instead of `kpmType`, and that is accepted as a template too. The
  // archive also has no ProjectVersion.txt, which does not stop the job.
  auto made = create(archive(zip), target());
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->name, "com.example.any");
  EXPECT_EQ(made->version, "3.0.0");
  EXPECT_TRUE(made->templates.empty());
  // The missing .meta is only a warning here, in the issue's text form.
  ASSERT_EQ(made->warnings.size(), 1u);
  EXPECT_THAT(made->warnings[0], testing::StartsWith("missing_meta"));
  // The package and its version are known from the archive alone, so not even the listing is read.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(CreateProject, RefusedArchives) {
  // `message` is compared as a prefix, because an archive error may go on with further text after
  // the first issue.
  struct Case {
    std::string zip;
    std::string message;
  };
  // The refusals come at different stages: the kind of package, the check of the archive's
  // content, and the look at the unpacked result. The inner zip has its .meta, so the missing one
  // is not the first issue reported.
  const Case cases[] = {
      {template_zip("com.example.lib", "1.0.0", "{}"),
       "com.example.lib 1.0.0 is not a template package (kpmType: template)"},
      {template_zip("com.example.tpl", "1.0.0", R"({"kpmType":"template"})",
                    {{"Assets/inner.zip", "x"}, {"Assets/inner.zip.meta", "m"}}),
       "invalid " + (dir / "given.zip").string() + ":\n  - nested_archive"},
      // No project in it: the unpacked files stay, the manifest is not written.
      {template_zip("com.example.tpl", "1.0.0", R"({"kpmType":"template"})", {{"README.md", "hi"}}),
       (dir / "new").string() + " is not a Unity project"},
  };
  for (const auto& c : cases) {
    // Files left by the case before would make the target non-empty, and that would be refused
    // first.
    stdfs::remove_all(target());
    auto made = create(archive(c.zip), target());
    ASSERT_FALSE(made) << c.message;
    EXPECT_THAT(made.error().message(), testing::StartsWith(c.message));
  }
  // These checks look at what the last case left behind, so the README case has to stay last in
  // the table.
  EXPECT_TRUE(stdfs::exists(target() / "README.md"));
  EXPECT_FALSE(stdfs::exists(target() / "Packages" / "kpm-manifest.json"));
}

// The chain is start, then base, then the package. A template may not target a lower Unity version
// than what it builds on, and a link that names none is passed over in the comparison.
TEST_F(CreateProject, UnityAlongTheChain) {
  struct Case {
    std::string package_unity;  // the manifest's, empty for none
    std::string base_unity;     // the base template's, empty for none
    std::string start_unity;
    std::string message;  // empty: accepted
  };
  // In the first row the base names no version, so 2021.3 is held against the package's 2022.3 and
  // refused. In the second, 2022.3.1f1 on 2022.3.9f1 is compared as 2022.3 on 2022.3 and passes.
  // In the last row the start names none, and the base itself is below the package.
  const Case cases[] = {
      {"2022.3", "", "2021.3.5f1", "template com.example.start targets Unity 2021.3.5f1, below its base's 2022.3"},
      {"2022.3", "2022.3.9f1", "2022.3.1f1", ""},  // release parts are not compared
      {"2022.3", "2023.1", "2022.3", "template com.example.start targets Unity 2022.3, below its base's 2023.1"},
      {"", "2022.3", "2021.3", "template com.example.start targets Unity 2021.3, below its base's 2022.3"},
      {"", "banana", "2022.3", "com.example.start: `unity` is not a Unity version"},
      {"2022.3", "2021.1", "", "template com.example.base targets Unity 2021.1, below its base's 2022.3"},
  };
  for (const auto& c : cases) {
    // The accepted row fills the target, and the next row would then fail for that reason.
    stdfs::remove_all(target());
    const std::string extra = c.package_unity.empty() ? R"({"kpmType":"template"})"
                                                      : R"({"kpmType":"template","unity":")" + c.package_unity + "\"}";
    // Each round offers the same name and version again with that round's manifest, and both
    // template folders are rewritten to match.
    offer("com.example.tpl", "1.0.0", template_zip("com.example.tpl", "1.0.0", extra));
    // An empty version gives an empty text, and `store` then leaves the member out instead of
    // writing an empty one.
    auto unity = [](const std::string& v) { return v.empty() ? std::string() : R"("unity":")" + v + "\""; };
    store("com.example.base", "com.example.tpl", unity(c.base_unity));
    const stdfs::path start = store("com.example.start", "com.example.base", unity(c.start_unity));
    auto made = create_from(start);
    if (c.message.empty()) {
      EXPECT_TRUE(made) << made.error().message();
    } else {
      ASSERT_FALSE(made) << c.message;
      EXPECT_EQ(made.error().message(), c.message);
    }
  }
}

TEST_F(CreateProject, UnityOption) {
  const TemplateSource source = archive(template_zip("com.example.tpl", "1.0.0"));
  CreateOptions options;
  // Two parts are enough for a definition's `unity`, but the option needs the whole editor
  // version, release part included.
  options.unity = "6000.5";
  auto partial = create(source, target(), options);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().kind(), Error::Kind::Accelerator);
  EXPECT_EQ(partial.error().message(), "--unity 6000.5 is not a full editor version like 6000.5.9f1");

  options.unity = "6000.5.9f1";
  auto made = create(source, dir / "full", options);
  ASSERT_TRUE(made) << made.error().message();
  // The archive's own file names 2022.3.22f1, so this text shows that the option replaced it.
  EXPECT_EQ(read_file(dir / "full" / "ProjectSettings" / "ProjectVersion.txt"), "m_EditorVersion: 6000.5.9f1\n");
}

TEST_F(CreateProject, ChainMergesIntoTheProject) {
  // The package's own manifest holds a request and a repository already.
  auto files = template_jobs::project_files();
  // The archive starts the merge with repository q and a request for b at 0.1.0.
  files.emplace_back("Packages/kpm-manifest.json", R"({"kpm":{"spec":1},"repositories":["https://q.example/kpm.json"],)"
                                                   R"("dependencies":{"com.example.b":{"version":"0.1.0"}}})");
  offer("com.example.tpl", "2.0.0", template_zip("com.example.tpl", "2.0.0", R"({"kpmType":"template"})", files));
  // Adds a and raises b to ^1.0.0. Repository q comes again with a slash at its end, to be
  // recognised as the one already there.
  const stdfs::path base = store("com.example.base", "com.example.tpl@2.0.0",
                                 R"("kpmDependencies":{"com.example.a":"^1.0.0","com.example.b":"^1.0.0"},)"
                                 R"("repositories":["https://r.example/kpm.json","https://q.example/kpm.json/"],)"
                                 R"("unityPackages":["Tools.unitypackage"])");
  write_file(base / "Tools.unitypackage", "base tools");
  // Replaces the request for a and names r again with a slash. The first import uses a backslash
  // as separator and shares its file name with the base's import.
  const stdfs::path start = store("com.example.start", "com.example.base",
                                  R"("kpmDependencies":{"com.example.a":"^2.0.0"},)"
                                  R"("repositories":["https://r.example/kpm.json/"],)"
                                  R"("unityPackages":["extra\\Tools.unitypackage","Art.unitypackage"])");
  write_file(start / "extra" / "Tools.unitypackage", "start tools");
  write_file(start / "Art.unitypackage", "art");

  auto made = create_from(start);
  ASSERT_TRUE(made) << made.error().message();
  // Templates are listed from the start down to the last base. The package that ends the chain is
  // not among them; it shows in `version`.
  EXPECT_THAT(made->templates, ElementsAre("com.example.start", "com.example.base"));
  EXPECT_EQ(made->version, "2.0.0");
  const stdfs::path tools = target() / "KpmImport" / "Tools.unitypackage";
  // Imports run the other way, base first. Both Tools files go to the same path in KpmImport, so
  // it is listed twice, and the start's copy, written later, is the one that stays.
  EXPECT_THAT(made->imports, ElementsAre(tools, tools, target() / "KpmImport" / "Art.unitypackage"));
  EXPECT_EQ(read_file(tools), "start tools");

  auto manifest = kpm_core::project::ProjectManifest::load(target());
  ASSERT_TRUE(manifest);
  std::vector<std::pair<std::string, std::string>> requests;
  for (const auto& [name, request] : manifest->dependencies) requests.emplace_back(name, request.version);
  // The order counts: b keeps the first place it had in the package's manifest and gets ^1.0.0,
  // while a is added by the base at ^1.0.0 and then set to ^2.0.0 by the start.
  EXPECT_THAT(requests, ElementsAre(std::pair<std::string, std::string>{"com.example.b", "^1.0.0"},
                                    std::pair<std::string, std::string>{"com.example.a", "^2.0.0"}));
  // The first spelling of each address is kept, and the variants ending in a slash add nothing.
  EXPECT_THAT(manifest->repositories, ElementsAre("https://q.example/kpm.json", "https://r.example/kpm.json"));
}

TEST_F(CreateProject, RefusedImports) {
  offer("com.example.tpl", "1.0.0", template_zip("com.example.tpl", "1.0.0"));
  const stdfs::path start =
      store("com.example.start", "com.example.tpl", R"("unityPackages":["../Outside.unitypackage"])");
  auto leaving = create_from(start);
  ASSERT_FALSE(leaving);
  EXPECT_EQ(leaving.error().message(),
            "com.example.start: unityPackages entry `../Outside.unitypackage` leaves the template folder");

  // The refused run may have left a project there, and the next one needs a free target.
  stdfs::remove_all(target());
  store("com.example.start", "com.example.tpl", R"("unityPackages":["Missing.unitypackage"])");
  auto missing = create_from(start);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
  EXPECT_THAT(missing.error().message(), testing::StartsWith((start / "Missing.unitypackage").string() + ": "));
  // The manifest comes after the imports, so a missing file leaves the project without one.
  EXPECT_FALSE(stdfs::exists(target() / "Packages" / "kpm-manifest.json"));
}

}  // namespace
