#pragma once
// The service and CDN of a whole player's road, on the landed loopback fakes:
// sign-in (a page at /v1/auth/login whose "Continue" link carries a
// code back to the launcher, code redemption, the profile, the install's session, child
// sessions for games), the library, branches and the offered version
// manifest with the bearer token checked, the self-update feed (nothing
// new), and the CDN's objects behind the version manifest's block headers.
// Every request is recorded; those a road does not make are listed by
// unexpected(), except those of background work it does not use (the chat
// link, a listing refresh), which are refused.
//
//   test_support::ServiceRoad road;
//   env.set("TOLMEK__API__BASE_URL", road.service().base_url());
//   road.offer(catalogue.version("1.0.0"));
//   ... orvane-invoke --update-endpoint road.update_feed() ...
//   EXPECT_EQ(road.unexpected(), std::vector<std::string>{});

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kdist-core/manifest/version.hpp"
#include "test-support/fake_cdn.hpp"
#include "test-support/fake_service.hpp"

namespace test_support {

class ServiceRoad {
 public:
  // What the service knows of the player and the game.
  struct Account {
    // The code the sign-in page's link carries (any code is redeemed).
    std::string login_code = "road-code";
    std::string session_token = "ovs_road-session-token";
    std::string user_id = "u-road";
    std::string username = "ada";
    std::string child_token = "ovc_road-child";
    std::string child_expires_at = "2030-01-01T00:00:00Z";
    std::string game_id = "tolmek";
    std::string game_name = "Tolmek";
    std::string depot_id = "win";
  };

  ServiceRoad() : ServiceRoad(Account{}) {}
  // The service on `service_port` of 127.0.0.1 (0: a free one).
  explicit ServiceRoad(Account account, int service_port = 0);

  FakeService& service() { return service_; }
  FakeCdn& cdn() { return cdn_; }
  const Account& account() const { return account_; }
  // The self-update feed's address (answers 204: nothing new).
  std::string update_feed() { return service_.server().url("/update/feed"); }

  // The version manifest the service offers from now on; its block headers
  // become the CDN's required headers.
  void offer(const kdist_core::VersionManifest& manifest);

  // "METHOD target" of every request neither fake expected; background
  // work's refused requests are not listed.
  std::vector<std::string> unexpected();
  // Requests to one service path (without the query) so far.
  std::vector<HttpRequest> service_requests(const std::string& path) const;

 private:
  HttpResponse with_bearer(const HttpRequest& req, const std::function<HttpResponse()>& answer) const;

  Account account_;
  mutable std::mutex m_;
  std::optional<std::string> offered_;
  // Declared last, so they stop first: a request still in flight never finds
  // the members its handlers read destroyed.
  FakeService service_;
  FakeCdn cdn_;
};

}  // namespace test_support
