// links: orvane_app
// Feeds arbitrary bytes to the readers of the service's answers: the GraphQL
// envelopes of sign-in, child sessions, session registration, code
// redemption and API keys, with their expiry times and error lists; error
// bodies by status; the library, branches and version-manifest replies; chat
// request replies; the Unity release service's reply; and the self-update
// feed. Any input must end in a value or an error that says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "api/error.hpp"
#include "boundary/api_key_records.hpp"
#include "boundary/library_records.hpp"
#include "boundary/session_records.hpp"
#include "chat/request.hpp"
#include "kdist-core/manifest/version.hpp"
#include "kpm/commands/unity.hpp"
#include "self_update/feed.hpp"

namespace {

using orvane::api::ApiClient;
using orvane::api::ApiError;

template <class Data>
std::expected<Data, ApiError> reply(std::string_view text) {
  auto r = ApiClient::read_graphql_reply<Data>("op", text);
  if (!r && r.error().message().empty() && r.error().kind() != ApiError::Kind::Rejected) std::abort();
  return r;
}

// An expiry that reads is whole seconds of a real instant.
void expiry(std::string_view text) {
  auto at = orvane::api::parse_expires_at("op", text);
  if (!at && at.error().message().find("unreadable expires_at") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto r = reply<boundary::RedeemLoginCodeData>(text)) expiry(r->identity.redeem_login_code.expires_at);
  if (auto r = reply<boundary::CreateChildSessionData>(text)) expiry(r->identity.create_child_session.expires_at);
  (void)reply<boundary::RegisterLauncherSessionData>(text);
  (void)reply<boundary::RedeemEntitlementCodeData>(text);
  if (auto r = reply<boundary::ApiKeysListData>(text)) {
    for (const auto& key : r->api_keys.list) (void)boundary::to_view(key);
  }
  if (auto r = reply<boundary::ApiKeysCreateData>(text)) (void)boundary::to_view(r->api_keys.create.api_key);
  (void)reply<boundary::ApiKeysRevokeData>(text);
  expiry(text);
  for (int status : {400, 401, 403, 404, 429, 500, 503}) {
    if (ApiError::from_status(status, text).message().empty()) std::abort();
  }

  (void)boundary::read_library_reply(text);
  (void)boundary::read_branches_reply(text);
  if (auto manifest = kdist_core::manifest::read_version_manifest(text)) {
    (void)kdist_core::manifest::expected_download_bytes(manifest->depots, kdist_core::manifest::Platform::Windows, 0);
  }

  // The code and message are the service's own texts, empty ones included.
  for (int status : {200, 401, 502}) (void)orvane::chat::read_reply("op", status, text);

  if (auto link = orvane::kpm::install_link_from_releases("6000.0.23f1", text)) {
    if (!link->starts_with("unityhub://6000.0.23f1/")) std::abort();
  }

  const auto feed = orvane::self_update::read_feed(text, "0.6.37");
  if (feed.update && feed.error) std::abort();
  return 0;
}
