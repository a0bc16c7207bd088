// A project change through the back end without a window: the argument
// check of `approve`, and an applied add with its download progress.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "app-test-support/invoke_fixture.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/package_repos.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;

// The base class is built before the members, so `env` is ready when `project` takes its folder
// from it, and both members are ready when the constructor body uses them.
struct KpmChangeInvoke : invoke_fixture::ServiceMachine {
  test_support::PackageRepos repos;
  test_support::UnityProject project{env.root() / "Game"};

  KpmChangeInvoke() {
    invoke_fixture::use_package_manager(env, env.root() / "kpm", repos.base_url("reg"));
    project.editor_version("2022.3.22f1");
  }
  // Both `op` and `approve` are spliced in as raw JSON. `approve` brings its own leading comma, so
  // an empty text leaves the member out altogether: the op `{"kind":"resolve"}` with "" gives
  // `{"path":"...","op":{"kind":"resolve"}}`. Only the path is encoded here.
  std::string args(std::string_view op, std::string_view approve = R"(,"approve":[])") const {
    return fmt::format(R"({{"path":{},"op":{}{}}})", records::to_text(project.path().string()).value(), op, approve);
  }
};

TEST_F(KpmChangeInvoke, AnAppliedAddReportsItsDownload) {
  repos.offer("reg", "com.x", "1.0.0", test_support::PackageRepos::verified, {{"Runtime/X.cs", "class X {}"}});
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string answer = ask(invoke, 2, "kpm_project_change", args(R"({"kind":"add","name":"com.x"})"));
  const records::Value outcome = ok_value(answer);
  // Stops the test before the find results below are dereferenced on an answer that is not an
  // object.
  ASSERT_TRUE(outcome.is_object()) << answer;
  EXPECT_EQ(records::to_text(*outcome.find("status")).value(), R"("applied")");
  EXPECT_EQ(records::to_text(*outcome.find("installed")).value(), R"([["com.x","1.0.0"]])");
  EXPECT_EQ(project.read("Packages/com.x/Runtime/X.cs"), "class X {}");

  EXPECT_EQ(invoke.finish().exit_code, 0);
  // Only a lower bound is checked, because the number of progress events is not part of the
  // contract. The prefix match does fix the member order: event first, then a payload that starts
  // with the package name.
  std::size_t progress = 0;
  for (const auto& line : invoke.lines())
    progress += line.starts_with(R"({"event":"kpm-progress","payload":{"name":"com.x",)") ? 1 : 0;
  EXPECT_GE(progress, 1u) << testing::PrintToString(invoke.lines());
}

// `approve` absent or null means no approvals; anything but a list of texts
// is refused, and so is a null inside a creation request.
TEST_F(KpmChangeInvoke, ApproveAbsentOrNullMeansNoApprovals) {
  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  // Incremented before use, so the three requests go out as 11, 12 and 13 and stay apart from the
  // ids 2 and 3 used further down.
  int id = 10;
  for (const char* approve : {"", R"(,"approve":null)", R"(,"approve":[])"}) {
    const records::Value outcome =
        ok_value(ask(invoke, ++id, "kpm_project_change", args(R"({"kind":"resolve"})", approve)));
    ASSERT_TRUE(outcome.is_object()) << approve;
    EXPECT_EQ(records::to_text(*outcome.find("status")).value(), R"("applied")") << approve;
  }
  // The error names the top-level argument that failed to decode, here `approve` itself.
  EXPECT_EQ(ask(invoke, 2, "kpm_project_change", args(R"({"kind":"resolve"})", R"(,"approve":"repo:x")")),
            R"({"err":"invalid args `approve` for command `kpm_project_change`: invalid type: string \"repo:x\", )"
            R"(expected a sequence"})");
  // Here the null sits one level down, so the error names `request`, the argument that holds it.
  // Null is accepted for a top-level `approve` but not for this one.
  const std::string create = fmt::format(R"({{"request":{{"template":"t","parentDir":{},"name":"G","approve":null}}}})",
                                         records::to_text(env.root().string()).value());
  EXPECT_EQ(
      ask(invoke, 3, "kpm_create_project", create),
      R"({"err":"invalid args `request` for command `kpm_create_project`: invalid type: null, expected a sequence"})");
  EXPECT_EQ(invoke.finish().exit_code, 0);
}

}  // namespace
