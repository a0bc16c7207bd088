#include "page_server.hpp"

#include "frontend/assets.hpp"
#include "test-support/http_server.hpp"
#include "test_assets.hpp"

namespace invoke {

PageServer::PageServer() : context_(shell::build_app_context(frontend::embedded_assets())) { start(); }

PageServer::PageServer(const std::filesystem::path& folder)
    : assets_(std::make_unique<shell_test::TestAssets>(shell_test::read_asset_folder(folder))),
      context_(shell::build_app_context(assets_->table())) {
  start();
}

PageServer::~PageServer() = default;

void PageServer::start() {
  // The browser would get every file compressed anew on each request, which
  // is most of this process's work in a sanitizer build; the window itself
  // reads the stored brotli, so nothing is lost by sending the files plain.
  server_ = std::make_unique<test_support::HttpServer>(test_support::HttpServer::Options{.compress = false});
  server_->route_prefix("GET", "/", [this](const test_support::HttpRequest& request) {
    auto served = shell::serve_asset(context_, request.path);
    if (!served) return test_support::HttpResponse::text("not found", 404);
    test_support::HttpResponse r;
    r.body = std::move(served->body);
    r.content_type = served->content_type;
    r.headers.emplace_back("Cache-Control", "no-store");
    if (served->csp) r.headers.emplace_back("Content-Security-Policy", *served->csp);
    return r;
  });
}

std::string PageServer::url() const { return server_->url("/"); }

}  // namespace invoke
