#pragma once
// The page on a free port of 127.0.0.1, served as the window shell serves it:
// the same lookup rules and the document's security policy.

#include <filesystem>
#include <memory>
#include <string>

#include "shell/app_context.hpp"

namespace shell_test {
class TestAssets;
}
namespace test_support {
class HttpServer;
}

namespace invoke {

class PageServer {
 public:
  // The launcher's own embedded page.
  PageServer();
  // The files of a page build (fixture pages), compressed into an asset table
  // as the build step would.
  explicit PageServer(const std::filesystem::path& folder);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://127.0.0.1:PORT/"
  std::string url() const;

 private:
  void start();

  std::unique_ptr<shell_test::TestAssets> assets_;
  shell::AppContext context_;
  std::unique_ptr<test_support::HttpServer> server_;
};

}  // namespace invoke
