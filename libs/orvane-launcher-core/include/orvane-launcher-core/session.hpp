#pragma once
// The signed-in session as the launcher keeps it between runs: one JSON text
// in the credential store, one entry per API base URL.
//
//   session::set_api_base_url(config.api.base_url);   // before any load/save/clear
//   Session s = session::load();                      // never fails
//   if (session::migrate_retired_layout(s)) session::save(s);

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"
#include "records/records.hpp"

namespace orvane_launcher_core::session {

inline constexpr std::string_view log_target = "orvane_launcher_core::session";
inline constexpr std::string_view service_name = "com.orvane.launcher";
inline constexpr std::string_view default_account = "orvane-session";
// The production service; its entry keeps the plain account name.
inline constexpr std::string_view production_api_base_url = "https://api.tolmek.example";
inline constexpr std::uint32_t current_schema = 2;

struct ChildToken {
  std::string token;
  std::int64_t expires_at = 0;
  std::int64_t minted_at = 0;
  friend bool operator==(const ChildToken&, const ChildToken&) = default;
};

struct Session {
  std::uint32_t schema = 0;
  std::optional<std::string> token;
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> user_handle;
  std::map<std::string, ChildToken> children;  // by client key, byte order
  bool registered = false;

  std::optional<ChildToken> child(std::string_view client_key) const;
  void set_child(std::string client_key, ChildToken child);

  friend bool operator==(const Session&, const Session&) = default;
};

struct SessionSummary {
  bool authenticated = false;
  std::optional<std::string> user_handle;
  static SessionSummary of(const Session& session);
  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

// The stored form: compact, every key written, absent values as null.
std::string to_stored_json(const Session& session);
std::expected<Session, records::Error> from_stored_json(std::string_view text);

std::string account_for_base_url(std::string_view base_url);
void set_api_base_url(std::string_view base_url);
std::string account_name();
platform::CredentialKey entry_key();

// Blocking calls into the credential store, on the entry of the account in
// force at the moment of the call. The overloads without a store open the
// user's store.
Session load();
Session load(platform::CredentialStore& store);
std::expected<void, platform::CredentialError> save(const Session& session);
std::expected<void, platform::CredentialError> save(platform::CredentialStore& store, const Session& session);
// Nothing stored is not an error.
std::expected<void, platform::CredentialError> clear();
std::expected<void, platform::CredentialError> clear(platform::CredentialStore& store);

// True when the record was in the retired layout and lost its credentials.
bool migrate_retired_layout(Session& session);

std::optional<std::string> signed_in_token(const Session& session);
bool is_signed_in(const Session& session);

}  // namespace orvane_launcher_core::session

template <>
struct records::Codec<orvane_launcher_core::session::ChildToken>
    : records::Record<orvane_launcher_core::session::ChildToken> {
  using T = orvane_launcher_core::session::ChildToken;
  static constexpr std::string_view name = "ChildToken";
  static constexpr auto fields =
      std::tuple(field<&T::token>("token"), field<&T::expires_at>("expires_at"), field<&T::minted_at>("minted_at"));
};

template <>
struct records::Codec<orvane_launcher_core::session::Session>
    : records::Record<orvane_launcher_core::session::Session> {
  using T = orvane_launcher_core::session::Session;
  static constexpr std::string_view name = "Session";
  static constexpr auto fields =
      std::tuple(field<&T::schema>("schema").optional(), field<&T::token>("token").optional(),
                 field<&T::expires_at>("expires_at").optional(), field<&T::user_handle>("user_handle").optional(),
                 field<&T::children>("children").optional(), field<&T::registered>("registered").optional());
};
