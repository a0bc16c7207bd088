/*
 * Pairs plain data structs with records::Codec specializations that bind each member to its key on
 * the wire, so a new record needs a struct and a field list rather than conversion code of its
 * own. Data moves in two directions: page records and mutation variables are filled and written
 * out, while reply structs are read in. Each reply is nested like the response, from an outer Data
 * struct through `identity` or `distribution` to the operation's result. For the profile,
 * profile_from links the two directions by turning the reply into the page's record. Nullability
 * is carried by std::optional, and reply members of that type are bound through
 * boundary::nullable_place.
 */
#pragma once
// Sign-in, session and profile records: what the page sees of the session,
// the variables of the identity mutations with the device and client they
// describe, and the identity replies the API client reads back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/graphql_records.hpp"
#include "records/records.hpp"

namespace boundary {

// ---------------------------------------------------------------------------
// Page records (written)

// current_session, and the `session` of login-finished and session-changed.
struct SessionSummary {
  bool authenticated = false;
  // Independent of `authenticated` as far as the type goes. An empty optional and an empty string
  // are different values here, also for operator==.
  std::optional<std::string> user_handle;
  // Compares both members, so two summaries with the same sign-in state but different handles are
  // unequal.
  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

// begin_login.
struct LoginPageState {
  std::string state;
  std::string url;
  // Starts false, so whoever fills the record has to set it on success.
  bool opened = false;
};

// fetch_profile.
struct Profile {
  std::string id;
  std::optional<std::string> username;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  // Plain vectors, unlike the nullable lists of the reply, so the page gets a list even when the
  // account has none.
  std::vector<std::string> badges;
  std::vector<std::string> tags;
  bool staff = false;
  bool has_access = false;
  // Member by member, and list order counts: badges {"a", "b"} and {"b", "a"} make two profiles
  // unequal. A member added to the struct joins the comparison by itself.
  friend bool operator==(const Profile&, const Profile&) = default;
};

// ---------------------------------------------------------------------------
// Variables (written)

// Digest texts of the hardware identifiers; never the raw values.
struct HardwareIds {
  // Each digest is optional on its own, so one identifier that could not be read does not cost the
  // others.
  std::optional<std::string> machine_guid;
  std::optional<std::string> smbios_uuid;
  std::optional<std::string> baseboard_serial;
  std::optional<std::string> disk_serial;
  std::optional<std::string> cpu_id;
};

// Shared by the sign-in and the session registration variables, so a change to its shape reaches
// both mutations.
struct LauncherDeviceInput {
  std::string label;
  std::string os = "windows";
  // Two levels of absence: an empty outer optional writes `hardware` as null, while a present
  // HardwareIds with empty members writes an object whose values are null.
  std::optional<HardwareIds> hardware;  // null when unread or late
};

struct RedeemLoginCodeVariables {
  std::string code;
  std::string state;
  LauncherDeviceInput device;
};

// The same device description as at sign-in, but without a code or state.
struct RegisterLauncherSessionVariables {
  LauncherDeviceInput device;
};

// The local program a child session is minted for: exactly one way of
// naming it is filled (app id, project path, or image with its signer).
struct ChildClientInput {
  // The struct can hold any combination of these, so the one-way rule rests on how it is built.
  // The factories below each take one way of naming the program; setting a second one afterwards
  // breaks the rule.
  std::optional<std::string> app_id;
  std::optional<std::string> project_path;
  std::optional<std::string> image;
  // Goes with `image` only. The wording matches what signer_label in the peer records gives for a
  // signature state.
  std::optional<std::string> signer;  // signer name, "unsigned" or "unchecked"
  std::string name;
  // Not a parameter of the factories, so a caller that knows the version assigns it to the
  // returned value.
  std::optional<std::string> version;

  static ChildClientInput for_app_id(std::string app_id, std::string name);
  static ChildClientInput for_project(std::string project_path, std::string name);
  // Takes the signer along with the image, because an image is named together with who signed it.
  // All three parameters are strings, so the compiler will not catch swapped arguments.
  static ChildClientInput for_image(std::string image, std::string signer, std::string name);
};

// Wraps the client so that the variables come out as {"client": {...}} rather than as the bare
// client fields.
struct CreateChildSessionVariables {
  ChildClientInput client;
};

struct RedeemEntitlementCodeVariables {
  std::string code;
};

// ---------------------------------------------------------------------------
// Replies (read)

// LauncherMe: data.identity.me
struct LauncherMeIdentityMe {
  std::string id;
  std::optional<std::string> username;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  // The outer optional is the list being null, the inner one a single null entry. A reply of ["a",
  // null] is held here as two entries and reaches Profile as the one entry "a"; a null list
  // reaches it as an empty one.
  std::optional<std::vector<std::optional<std::string>>> badges;  // entries may be null
  std::optional<std::vector<std::optional<std::string>>> tags;
  bool staff = false;
  bool has_access = false;
};
struct LauncherMeIdentity {
  // Can be null even though `identity` is there. Test it before calling profile_from, which takes
  // the inner struct by reference and has no way to express a missing user.
  std::optional<LauncherMeIdentityMe> me;
};
// Starts inside the response's `data` member: the outermost key modelled here is `identity`, not
// `data`.
struct LauncherMeData {
  LauncherMeIdentity identity;
};

// The profile shown to the page: absent lists become empty, null entries are dropped.
Profile profile_from(const LauncherMeIdentityMe& me);

// Logout: data.identity.logout (its value is never used).
struct LogoutIdentity {
  // Three states are possible: null, false and true.
  std::optional<bool> logout;
};
struct LogoutData {
  LogoutIdentity identity;
};

// RedeemLoginCode: data.identity.redeemLoginCode
struct RedeemLoginCodeIdentityRedeemLoginCodeUser {
  std::string id;
  std::optional<std::string> username;
};
struct RedeemLoginCodeIdentityRedeemLoginCode {
  std::string session_token;
  // Kept as the text the server sent; nothing in this record parses it. The `expires_at` of
  // AccessGrant in the peer records is an integer instead, so the two cannot be compared directly.
  std::string expires_at;
  RedeemLoginCodeIdentityRedeemLoginCodeUser user;
};
struct RedeemLoginCodeIdentity {
  // Not optional, unlike `me` in the profile reply: the struct has no state for a null result.
  RedeemLoginCodeIdentityRedeemLoginCode redeem_login_code;
};
struct RedeemLoginCodeData {
  RedeemLoginCodeIdentity identity;
};

// CreateChildSession: data.identity.createChildSession
struct CreateChildSessionIdentityCreateChildSession {
  std::string token;
  // Text as well, like the expiry of the sign-in reply.
  std::string expires_at;
};
struct CreateChildSessionIdentity {
  CreateChildSessionIdentityCreateChildSession create_child_session;
};
struct CreateChildSessionData {
  CreateChildSessionIdentity identity;
};

// RegisterLauncherSession: data.identity.registerLauncherSession
struct RegisterLauncherSessionIdentity {
  // The result is a bare boolean, so this reply has no result struct below the identity level.
  bool register_launcher_session = false;
};
struct RegisterLauncherSessionData {
  RegisterLauncherSessionIdentity identity;
};

// RedeemEntitlementCode: data.distribution.redeemEntitlementCode
enum class EntitlementKind { Game, Depot };
struct RedeemEntitlementCodeDistributionRedeemEntitlementCode {
  // Held through records::Open rather than as a bare EntitlementKind, so code reading it goes
  // through that wrapper.
  records::Open<EntitlementKind> kind;
  std::string game_id;
  // Nothing in the type ties this to `kind`; check that it is present before using it, whatever
  // the kind says.
  std::optional<std::string> depot_id;
};
// This operation sits under `distribution`, where the other replies in this header sit under
// `identity`.
struct RedeemEntitlementCodeDistribution {
  RedeemEntitlementCodeDistributionRedeemEntitlementCode redeem_entitlement_code;
};
struct RedeemEntitlementCodeData {
  RedeemEntitlementCodeDistribution distribution;
};

}  // namespace boundary

namespace records {

// This record is also nested in the login-finished and session-changed payloads, so a changed key
// here alters those events as well as current_session.
template <>
struct Codec<boundary::SessionSummary> : Record<boundary::SessionSummary> {
  using T = boundary::SessionSummary;
  static constexpr std::string_view name = "SessionSummary";
  // The keys are spelled out, so renaming a C++ member leaves the wire untouched, and changing a
  // string changes the wire. Note the snake_case `user_handle`, where the peer records use
  // camelCase keys such as "requestId".
  static constexpr auto fields =
      std::tuple(field<&T::authenticated>("authenticated"), field<&T::user_handle>("user_handle"));
};

template <>
struct Codec<boundary::LoginPageState> : Record<boundary::LoginPageState> {
  using T = boundary::LoginPageState;
  static constexpr std::string_view name = "LoginPageState";
  static constexpr auto fields =
      std::tuple(field<&T::state>("state"), field<&T::url>("url"), field<&T::opened>("opened"));
};

template <>
struct Codec<boundary::Profile> : Record<boundary::Profile> {
  using T = boundary::Profile;
  static constexpr std::string_view name = "Profile";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::username>("username"), field<&T::name>("name"),
                 field<&T::picture>("picture"), field<&T::badges>("badges"), field<&T::tags>("tags"),
                 field<&T::staff>("staff"), field<&T::has_access>("has_access"));
};

template <>
struct Codec<boundary::HardwareIds> : Record<boundary::HardwareIds> {
  using T = boundary::HardwareIds;
  static constexpr std::string_view name = "HardwareIds";
  // Plain fields rather than omitted ones: a digest that is missing is written as null under its
  // key.
  static constexpr auto fields =
      std::tuple(field<&T::machine_guid>("machine_guid"), field<&T::smbios_uuid>("smbios_uuid"),
                 field<&T::baseboard_serial>("baseboard_serial"), field<&T::disk_serial>("disk_serial"),
                 field<&T::cpu_id>("cpu_id"));
};

// Follows the codec of HardwareIds, which it nests. An explicit specialization has to be declared
// before the first use that would instantiate it, so keep inner codecs above outer ones.
template <>
struct Codec<boundary::LauncherDeviceInput> : Record<boundary::LauncherDeviceInput> {
  using T = boundary::LauncherDeviceInput;
  static constexpr std::string_view name = "LauncherDeviceInput";
  static constexpr auto fields =
      std::tuple(field<&T::label>("label"), field<&T::os>("os"), field<&T::hardware>("hardware"));
};

template <>
struct Codec<boundary::RedeemLoginCodeVariables> : Record<boundary::RedeemLoginCodeVariables> {
  using T = boundary::RedeemLoginCodeVariables;
  // Several variables codecs share this name, so it does not identify a type.
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields =
      std::tuple(field<&T::code>("code"), field<&T::state>("state"), field<&T::device>("device"));
};

template <>
struct Codec<boundary::RegisterLauncherSessionVariables> : Record<boundary::RegisterLauncherSessionVariables> {
  using T = boundary::RegisterLauncherSessionVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::device>("device"));
};

template <>
struct Codec<boundary::ChildClientInput> : Record<boundary::ChildClientInput> {
  using T = boundary::ChildClientInput;
  static constexpr std::string_view name = "ChildClientInput";
  // All six keys are listed whichever way the client is named. For a client made by app id, the
  // unfilled `project_path`, `image` and `signer` are written as null.
  static constexpr auto fields =
      std::tuple(field<&T::app_id>("app_id"), field<&T::project_path>("project_path"), field<&T::image>("image"),
                 field<&T::signer>("signer"), field<&T::name>("name"), field<&T::version>("version"));
};

template <>
struct Codec<boundary::CreateChildSessionVariables> : Record<boundary::CreateChildSessionVariables> {
  using T = boundary::CreateChildSessionVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::client>("client"));
};

template <>
struct Codec<boundary::RedeemEntitlementCodeVariables> : Record<boundary::RedeemEntitlementCodeVariables> {
  using T = boundary::RedeemEntitlementCodeVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::code>("code"));
};

template <>
struct Codec<boundary::LauncherMeIdentityMe> : Record<boundary::LauncherMeIdentityMe> {
  using T = boundary::LauncherMeIdentityMe;
  static constexpr std::string_view name = "LauncherMeIdentityMe";
  // Optional members go through nullable_place and the others through plain field, so the choice
  // here has to follow the member's type. If a member becomes optional in the struct, change its
  // binding too.
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), boundary::nullable_place<&T::username>("username"),
                 boundary::nullable_place<&T::name>("name"), boundary::nullable_place<&T::picture>("picture"),
                 boundary::nullable_place<&T::badges>("badges"), boundary::nullable_place<&T::tags>("tags"),
                 field<&T::staff>("staff"), field<&T::has_access>("has_access"));
};

template <>
struct Codec<boundary::LauncherMeIdentity> : Record<boundary::LauncherMeIdentity> {
  using T = boundary::LauncherMeIdentity;
  static constexpr std::string_view name = "LauncherMeIdentity";
  static constexpr auto fields = std::tuple(boundary::nullable_place<&T::me>("me"));
};

template <>
struct Codec<boundary::LauncherMeData> : Record<boundary::LauncherMeData> {
  using T = boundary::LauncherMeData;
  // The codecs of the outermost reply structs all carry this name, so on its own it does not tell
  // which operation a reply belongs to.
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::identity>("identity"));
};

template <>
struct Codec<boundary::LogoutIdentity> : Record<boundary::LogoutIdentity> {
  using T = boundary::LogoutIdentity;
  static constexpr std::string_view name = "LogoutIdentity";
  static constexpr auto fields = std::tuple(boundary::nullable_place<&T::logout>("logout"));
};

template <>
struct Codec<boundary::LogoutData> : Record<boundary::LogoutData> {
  using T = boundary::LogoutData;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::identity>("identity"));
};

template <>
struct Codec<boundary::RedeemLoginCodeIdentityRedeemLoginCodeUser>
    : Record<boundary::RedeemLoginCodeIdentityRedeemLoginCodeUser> {
  using T = boundary::RedeemLoginCodeIdentityRedeemLoginCodeUser;
  static constexpr std::string_view name = "RedeemLoginCodeIdentityRedeemLoginCodeUser";
  static constexpr auto fields = std::tuple(field<&T::id>("id"), boundary::nullable_place<&T::username>("username"));
};

template <>
struct Codec<boundary::RedeemLoginCodeIdentityRedeemLoginCode>
    : Record<boundary::RedeemLoginCodeIdentityRedeemLoginCode> {
  using T = boundary::RedeemLoginCodeIdentityRedeemLoginCode;
  static constexpr std::string_view name = "RedeemLoginCodeIdentityRedeemLoginCode";
  static constexpr auto fields = std::tuple(field<&T::session_token>("session_token"),
                                            field<&T::expires_at>("expires_at"), field<&T::user>("user"));
};

template <>
struct Codec<boundary::RedeemLoginCodeIdentity> : Record<boundary::RedeemLoginCodeIdentity> {
  using T = boundary::RedeemLoginCodeIdentity;
  static constexpr std::string_view name = "RedeemLoginCodeIdentity";
  // Operation names are camelCase on the wire, while the result's own keys, such as
  // "session_token", are snake_case. Keep both spellings as they are when adding fields.
  static constexpr auto fields = std::tuple(field<&T::redeem_login_code>("redeemLoginCode"));
};

template <>
struct Codec<boundary::RedeemLoginCodeData> : Record<boundary::RedeemLoginCodeData> {
  using T = boundary::RedeemLoginCodeData;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::identity>("identity"));
};

template <>
struct Codec<boundary::CreateChildSessionIdentityCreateChildSession>
    : Record<boundary::CreateChildSessionIdentityCreateChildSession> {
  using T = boundary::CreateChildSessionIdentityCreateChildSession;
  static constexpr std::string_view name = "CreateChildSessionIdentityCreateChildSession";
  static constexpr auto fields = std::tuple(field<&T::token>("token"), field<&T::expires_at>("expires_at"));
};

template <>
struct Codec<boundary::CreateChildSessionIdentity> : Record<boundary::CreateChildSessionIdentity> {
  using T = boundary::CreateChildSessionIdentity;
  static constexpr std::string_view name = "CreateChildSessionIdentity";
  static constexpr auto fields = std::tuple(field<&T::create_child_session>("createChildSession"));
};

template <>
struct Codec<boundary::CreateChildSessionData> : Record<boundary::CreateChildSessionData> {
  using T = boundary::CreateChildSessionData;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::identity>("identity"));
};

template <>
struct Codec<boundary::RegisterLauncherSessionIdentity> : Record<boundary::RegisterLauncherSessionIdentity> {
  using T = boundary::RegisterLauncherSessionIdentity;
  static constexpr std::string_view name = "RegisterLauncherSessionIdentity";
  static constexpr auto fields = std::tuple(field<&T::register_launcher_session>("registerLauncherSession"));
};

template <>
struct Codec<boundary::RegisterLauncherSessionData> : Record<boundary::RegisterLauncherSessionData> {
  using T = boundary::RegisterLauncherSessionData;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::identity>("identity"));
};

template <>
struct Codec<boundary::EntitlementKind> : Words<boundary::EntitlementKind> {
  // Maps each enumerator to its wire word. The array's size is deduced from this list, so a new
  // kind needs both an enumerator and an entry here.
  static constexpr std::array words = {Word<boundary::EntitlementKind>{boundary::EntitlementKind::Game, "game"},
                                       Word<boundary::EntitlementKind>{boundary::EntitlementKind::Depot, "depot"}};
};

template <>
struct Codec<boundary::RedeemEntitlementCodeDistributionRedeemEntitlementCode>
    : Record<boundary::RedeemEntitlementCodeDistributionRedeemEntitlementCode> {
  using T = boundary::RedeemEntitlementCodeDistributionRedeemEntitlementCode;
  static constexpr std::string_view name = "RedeemEntitlementCodeDistributionRedeemEntitlementCode";
  static constexpr auto fields = std::tuple(field<&T::kind>("kind"), field<&T::game_id>("game_id"),
                                            boundary::nullable_place<&T::depot_id>("depot_id"));
};

template <>
struct Codec<boundary::RedeemEntitlementCodeDistribution> : Record<boundary::RedeemEntitlementCodeDistribution> {
  using T = boundary::RedeemEntitlementCodeDistribution;
  static constexpr std::string_view name = "RedeemEntitlementCodeDistribution";
  static constexpr auto fields = std::tuple(field<&T::redeem_entitlement_code>("redeemEntitlementCode"));
};

template <>
struct Codec<boundary::RedeemEntitlementCodeData> : Record<boundary::RedeemEntitlementCodeData> {
  using T = boundary::RedeemEntitlementCodeData;
  static constexpr std::string_view name = "ResponseData";
  static constexpr auto fields = std::tuple(field<&T::distribution>("distribution"));
};

}  // namespace records
