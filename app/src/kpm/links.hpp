#pragma once
// Package-manager links of the launcher's scheme (k-launcher://kpm/addRepo?...,
// k-launcher:kpm/install?...): checked here, kept for the page, which takes
// them with kpm_take_link and opens its own dialogs. A link adds or installs
// nothing by itself.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boundary/events.hpp"
#include "core/latest_slot.hpp"
#include "links/routes.hpp"
#include "net/url.hpp"
#include "records/records.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::kpm::links {

inline constexpr std::string_view log_target = "orvane_launcher::kpm::links";
inline constexpr std::size_t max_header_names = 16;

struct AddRepoLink {
  std::string url;
  std::vector<std::string> header_names;
  friend bool operator==(const AddRepoLink&, const AddRepoLink&) = default;
};
struct InstallLink {
  std::string name;
  std::optional<std::string> version;  // the range as the link wrote it, trimmed
  std::optional<std::string> repo;
  friend bool operator==(const InstallLink&, const InstallLink&) = default;
};
struct InvalidLink {
  std::string reason;  // shown to the user
  friend bool operator==(const InvalidLink&, const InvalidLink&) = default;
};
using KpmLink = std::variant<AddRepoLink, InstallLink, InvalidLink>;
inline constexpr boundary::Event<KpmLink> deep_link_event{"kpm-deep-link"};
// The newest link the page has not taken yet (kpm_take_link empties it). A
// type of its own, so the package parts can hold it by a declaration.
struct PendingLink : LatestSlot<KpmLink> {};

KpmLink invalid(std::string reason);

// An absolute http(s) URL with a host.
bool is_http_url(std::string_view text);
// The first parameter with exactly this key, trimmed; none when missing or blank.
std::optional<std::string> query_value(const net::url::Url& url, std::string_view key);
// query_value split at ",", trimmed, blank pieces dropped.
std::vector<std::string> query_values(const net::url::Url& url, std::string_view key);
// Every name 1 to 64 HTTP token characters.
bool header_names_valid(const std::vector<std::string>& names);

// Nothing when the link is not a package-manager link (the router then tries
// its other kinds); else the link, possibly the invalid one. `host` is empty
// when the link has none.
std::optional<KpmLink> parse_link(std::string_view host, std::string_view path, const net::url::Url& url);

// Logs the link (without its URL or package name), keeps it as the pending
// link, shows the main window and tells the page. Never fails.
void route_link(core::EventSink& events, PendingLink& pending, const KpmLink& link);

// Package-manager links, handled by route_link however they arrived.
orvane::links::Route route(std::shared_ptr<PendingLink> pending, core::EventSink& events);

}  // namespace orvane::kpm::links

template <>
struct records::Codec<orvane::kpm::links::AddRepoLink> : records::Record<orvane::kpm::links::AddRepoLink> {
  using T = orvane::kpm::links::AddRepoLink;
  static constexpr std::string_view name = "AddRepo";
  static constexpr auto fields = std::tuple(field<&T::url>("url"), field<&T::header_names>("headerNames"));
};
template <>
struct records::Codec<orvane::kpm::links::InstallLink> : records::Record<orvane::kpm::links::InstallLink> {
  using T = orvane::kpm::links::InstallLink;
  static constexpr std::string_view name = "Install";
  static constexpr auto fields =
      std::tuple(field<&T::name>("name"), field<&T::version>("version"), field<&T::repo>("repo"));
};
template <>
struct records::Codec<orvane::kpm::links::InvalidLink> : records::Record<orvane::kpm::links::InvalidLink> {
  using T = orvane::kpm::links::InvalidLink;
  static constexpr std::string_view name = "Invalid";
  static constexpr auto fields = std::tuple(field<&T::reason>("reason"));
};
template <>
struct records::Codec<orvane::kpm::links::KpmLink> : records::Tagged<orvane::kpm::links::KpmLink> {
  static constexpr std::string_view name = "KpmLink";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 3> words = {"addRepo", "install", "invalid"};
};
