#include "dispatch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "boundary/accelerator_records.hpp"
#include "boundary/ipc_records.hpp"
#include "boundary/kpm_registry_records.hpp"
#include "boundary/kpm_request_records.hpp"
#include "boundary/launch_records.hpp"
#include "chat/hub.hpp"
#include "command_modules.hpp"
#include "core/command.hpp"
#include "ipc/access.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "self_update/state.hpp"

// A [name, value] pair of text, as the page sends header pairs.
namespace orvane {
struct TextPair {
  std::string name;
  std::string value;
};
}  // namespace orvane

// Read from a two-element array of strings only.
template <>
struct records::Codec<orvane::TextPair> {
  static constexpr std::string_view expecting = "a tuple of size 2";
  static bool read(Reader& r, orvane::TextPair& out) {
    if (!r.begin_array(expecting)) return false;
    std::string* parts[2] = {&out.name, &out.value};
    std::size_t count = 0;
    bool ok = true;
    for (;;) {
      bool has = false;
      if (!r.next_element(has)) {
        ok = false;
        break;
      }
      if (!has) break;
      if (count == 2) {
        ok = r.fail(invalid_length(3, expecting));
        break;
      }
      if (!r.read_string(*parts[count++])) {
        ok = false;
        break;
      }
    }
    if (ok && count < 2) ok = r.fail(invalid_length(count, expecting));
    return r.finish(ok, true);
  }
  static void write(Writer& w, const orvane::TextPair& v) {
    w.begin_array();
    w.string(v.name);
    w.string(v.value);
    w.end_array();
  }
};

namespace orvane {

namespace {

using K = ArgKind;

constexpr std::array<CommandSpec, 117> table = {{
    {"apply_self_update", RunMode::task, inject_handle | inject_app_state | inject_self_update, {}},
    {"call_take_link", RunMode::at_once, 0, {}},
    {"chat_reconnect", RunMode::at_once, inject_chat_hub, {}},
    {"chat_show_in_game", RunMode::at_once, inject_handle | inject_app_state, {{"conversationId", K::OptText}, {"userId", K::OptText}}},
    {"check_self_update", RunMode::task, inject_handle | inject_self_update, {}},
    {"check_tool", RunMode::at_once, 0, {{"tool", K::Tool}}},
    {"download_self_update", RunMode::task, inject_handle | inject_self_update, {}},
    {"get_config", RunMode::at_once, inject_app_state, {}},
    {"kpm_cli_key_status", RunMode::at_once, 0, {}},
    {"kpm_take_link", RunMode::at_once, inject_app_state, {}},
    {"restart_app", RunMode::at_once, inject_handle, {}},
    {"store_kpm_cli_key", RunMode::at_once, 0, {{"key", K::Text}}},
    {"begin_login", RunMode::task, inject_handle | inject_app_state, {}},
    {"cancel_login", RunMode::task, inject_app_state, {}},
    {"create_api_key", RunMode::task, inject_app_state, {{"name", K::Text}, {"scopes", K::TextList}, {"expiresAt", K::OptText}}},
    {"current_session", RunMode::task, inject_app_state, {}},
    {"fetch_profile", RunMode::task, inject_app_state, {}},
    {"list_api_keys", RunMode::task, inject_app_state, {}},
    {"logout", RunMode::task, inject_app_state, {}},
    {"reveal_credential", RunMode::task, inject_app_state, {}},
    {"revoke_api_key", RunMode::task, inject_app_state, {{"id", K::Text}}},
    {"add_custom_game", RunMode::task, inject_app_state, {{"game", K::CustomGameInput}}},
    {"cancel_install", RunMode::task, inject_app_state, {{"discard", K::Bool}}},
    {"check_for_updates", RunMode::task, inject_app_state, {{"gameId", K::Text}, {"fresh", K::OptBool}}},
    {"clear_ugc_cache", RunMode::task, inject_app_state, {}},
    {"discard_partial_install", RunMode::task, inject_app_state, {{"gameId", K::Text}}},
    {"dry_run_launch", RunMode::task, inject_app_state, {{"gameId", K::Text}, {"req", K::LaunchRequest}}},
    {"get_launch_options", RunMode::task, inject_app_state, {{"gameId", K::Text}, {"profileId", K::Text}}},
    {"get_library", RunMode::task, inject_app_state, {}},
    {"get_selected_branch", RunMode::task, inject_app_state, {{"appId", K::Text}}},
    {"get_selected_profile", RunMode::task, inject_app_state, {{"appId", K::Text}}},
    {"get_settings", RunMode::task, inject_app_state, {}},
    {"install_updates", RunMode::blocking, inject_handle | inject_app_state, {{"gameId", K::Text}, {"displayName", K::Text}}},
    {"launch_game", RunMode::blocking, inject_handle | inject_app_state, {{"gameId", K::Text}, {"req", K::LaunchRequest}}},
    {"launch_profiles", RunMode::task, inject_app_state, {{"gameId", K::Text}}},
    {"list_apps", RunMode::task, inject_app_state, {}},
    {"list_branches", RunMode::task, inject_app_state, {{"gameId", K::Text}}},
    {"list_custom_games", RunMode::task, inject_app_state, {}},
    {"proposed_install_dir", RunMode::task, inject_app_state, {{"appId", K::Text}}},
    {"redeem_entitlement_code", RunMode::task, inject_app_state, {{"code", K::Text}}},
    {"relocate_installed_app", RunMode::task, inject_handle | inject_app_state, {{"appId", K::Text}, {"parentDir", K::Text}}},
    {"remove_custom_game", RunMode::task, inject_app_state, {{"id", K::Text}}},
    {"restart_steam", RunMode::blocking, inject_app_state, {}},
    {"running_games", RunMode::blocking, inject_app_state, {{"gameIds", K::TextList}}},
    {"set_bandwidth_cap", RunMode::task, inject_app_state, {{"bytesPerSec", K::OptU64}}},
    {"set_default_install_dir", RunMode::task, inject_app_state, {{"path", K::Text}}},
    {"set_desktop_shortcuts", RunMode::blocking, inject_handle | inject_app_state, {{"enabled", K::Bool}}},
    {"set_dev_endpoint", RunMode::task, inject_app_state, {{"baseUrl", K::OptText}}},
    {"set_dev_mode", RunMode::blocking, inject_handle | inject_app_state, {{"enabled", K::Bool}}},
    {"set_launch_options", RunMode::task, inject_app_state, {{"gameId", K::Text}, {"profileId", K::Text}, {"options", K::LaunchOverrides}}},
    {"set_log_level", RunMode::task, inject_app_state, {{"level", K::Text}}},
    {"set_notification_settings", RunMode::task, inject_app_state, {{"updateAvailable", K::Bool}, {"downloadComplete", K::Bool}}},
    {"set_pause_during_gameplay", RunMode::task, inject_app_state, {{"enabled", K::Bool}}},
    {"set_selected_branch", RunMode::task, inject_app_state, {{"appId", K::Text}, {"branch", K::Text}}},
    {"set_selected_profile", RunMode::task, inject_app_state, {{"appId", K::Text}, {"profileId", K::Text}}},
    {"set_start_menu_shortcuts", RunMode::blocking, inject_handle | inject_app_state, {{"enabled", K::Bool}}},
    {"set_steamvr_library", RunMode::blocking, inject_app_state, {{"enabled", K::Bool}}},
    {"set_ugc_cache_dir", RunMode::task, inject_app_state, {{"path", K::Text}}},
    {"steam_shortcut_status", RunMode::blocking, inject_app_state, {}},
    {"uninstall_app", RunMode::task, inject_handle | inject_app_state, {{"appId", K::Text}}},
    {"update_custom_game", RunMode::task, inject_app_state, {{"id", K::Text}, {"game", K::CustomGameInput}}},
    {"kpm_add_repository", RunMode::task, inject_app_state, {{"url", K::Text}, {"headers", K::PairList}, {"approve", K::Bool}}},
    {"kpm_browse", RunMode::task, inject_app_state, {{"repository", K::OptText}, {"search", K::OptText}, {"refresh", K::Bool}}},
    {"kpm_create_project", RunMode::blocking, inject_handle | inject_app_state, {{"request", K::CreateRequest}}},
    {"kpm_hub_install_link", RunMode::task, inject_app_state, {{"version", K::Text}}},
    {"kpm_install_unity_modules", RunMode::blocking, inject_app_state, {{"version", K::Text}, {"modules", K::TextList}}},
    {"kpm_migrate_project", RunMode::blocking, inject_handle | inject_app_state, {{"path", K::Text}}},
    {"kpm_open_in_unity", RunMode::task, inject_app_state, {{"path", K::Text}}},
    {"kpm_prefs", RunMode::task, inject_app_state, {}},
    {"kpm_project", RunMode::task, inject_app_state, {{"path", K::Text}}},
    {"kpm_project_add", RunMode::task, inject_app_state, {{"path", K::Text}}},
    {"kpm_project_change", RunMode::blocking, inject_handle | inject_app_state, {{"path", K::Text}, {"op", K::ChangeOp}, {"approve", K::OptTextList}}},
    {"kpm_project_delete", RunMode::blocking, inject_handle | inject_app_state, {{"path", K::Text}, {"confirmName", K::Text}, {"permanent", K::Bool}}},
    {"kpm_project_delete_preview", RunMode::blocking, inject_handle | inject_app_state, {{"path", K::Text}}},
    {"kpm_project_forget", RunMode::task, inject_app_state, {{"path", K::Text}}},
    {"kpm_projects", RunMode::blocking, 0, {}},
    {"kpm_publish_package", RunMode::blocking, inject_app_state, {{"dir", K::Text}}},
    {"kpm_refresh", RunMode::task, inject_handle | inject_app_state, {}},
    {"kpm_remove_repository", RunMode::task, inject_app_state, {{"url", K::Text}}},
    {"kpm_repositories", RunMode::task, inject_app_state, {{"refresh", K::Bool}}},
    {"kpm_required_editor", RunMode::task, inject_app_state, {{"template", K::Text}}},
    {"kpm_required_modules", RunMode::task, inject_app_state, {{"template", K::Text}}},
    {"kpm_revoke_approval", RunMode::task, inject_app_state, {{"key", K::Text}}},
    {"kpm_set_prefs", RunMode::task, inject_app_state, {{"update", K::KpmPrefsUpdate}}},
    {"kpm_set_repository_approved", RunMode::task, inject_app_state, {{"url", K::Text}, {"approved", K::Bool}}},
    {"kpm_template_delete", RunMode::task, 0, {{"id", K::Text}}},
    {"kpm_template_export", RunMode::task, 0, {{"id", K::Text}, {"outDir", K::Text}}},
    {"kpm_template_from_project", RunMode::task, 0, {{"path", K::Text}, {"id", K::Text}, {"displayName", K::OptText}, {"description", K::OptText}, {"base", K::OptText}}},
    {"kpm_template_import", RunMode::task, 0, {{"file", K::Text}}},
    {"kpm_template_publish", RunMode::blocking, inject_app_state, {{"id", K::Text}, {"version", K::Text}, {"license", K::Text}}},
    {"kpm_template_save", RunMode::task, 0, {{"definition", K::TemplateDefinition}, {"originalId", K::OptText}}},
    {"kpm_templates", RunMode::task, inject_app_state, {{"refresh", K::Bool}}},
    {"kpm_unity", RunMode::blocking, 0, {}},
    {"accelerator_accept_terms", RunMode::blocking, inject_app_state, {{"accepted", K::Bool}}},
    {"accelerator_admin_password", RunMode::blocking, 0, {}},
    {"accelerator_clear", RunMode::blocking, inject_handle, {{"request", K::ClearRequest}}},
    {"accelerator_download", RunMode::blocking, inject_handle, {}},
    {"accelerator_install", RunMode::blocking, inject_handle | inject_app_state, {{"request", K::InstallRequest}}},
    {"accelerator_link", RunMode::blocking, inject_handle | inject_app_state, {{"path", K::OptText}}},
    {"accelerator_open", RunMode::blocking, inject_handle, {{"what", K::Text}}},
    {"accelerator_service", RunMode::blocking, inject_handle | inject_app_state, {{"action", K::Text}}},
    {"accelerator_set_prefs", RunMode::blocking, inject_handle | inject_app_state, {{"update", K::AcceleratorPrefsUpdate}}},
    {"accelerator_status", RunMode::blocking, 0, {{"light", K::OptBool}}},
    {"accelerator_unlink_project", RunMode::blocking, inject_handle | inject_app_state, {{"path", K::Text}}},
    {"answer_call", RunMode::blocking, inject_handle | inject_app_state, {{"callId", K::Text}}},
    {"game_session_attached", RunMode::at_once, inject_handle | inject_app_state, {}},
    {"get_session_channel", RunMode::task, inject_app_state, {}},
    {"join_instance", RunMode::blocking, inject_handle | inject_app_state, {{"instanceId", K::Text}, {"label", K::OptText}}},
    {"list_peer_access", RunMode::blocking, inject_handle | inject_app_state, {}},
    {"remove_allowed_project", RunMode::blocking, inject_handle | inject_app_state, {{"projectPath", K::Text}}},
    {"respond_peer_access", RunMode::blocking, inject_handle | inject_app_state, {{"requestId", K::U64}, {"decision", K::Text}}},
    {"revoke_peer_access", RunMode::blocking, inject_handle | inject_app_state, {{"pid", K::U32}, {"startedAt", K::Text}}},
    {"set_session_channel", RunMode::blocking, inject_handle | inject_app_state, {{"enabled", K::Bool}}},
    {"chat_connection_status", RunMode::at_once, inject_chat_hub, {}},
    {"chat_request", RunMode::task, inject_app_state | inject_chat_hub, {{"op", K::Text}, {"variables", K::Any}}},
    {"chat_set_unread", RunMode::at_once, inject_handle, {{"count", K::U32}}},
    {"chat_watch", RunMode::at_once, inject_chat_hub, {{"conversationId", K::OptText}}},
}};


template <class T>
std::optional<std::string> check_as(const records::Value& v) {
  auto r = records::from_value<T>(v);
  if (r) return std::nullopt;
  return r.error().message();
}

// Any JSON (chat_request's variables) may be left out too: absent reads as null.
// An optional list reads absent or null as empty.
bool optional_kind(ArgKind k) {
  return k == K::OptText || k == K::OptBool || k == K::OptU64 || k == K::OptTextList || k == K::Any;
}

// The reader's description of why `v` is not of kind `k`; nothing when it is.
std::optional<std::string> check_kind(ArgKind k, const records::Value& v) {
  switch (k) {
    case K::Text: return check_as<std::string>(v);
    case K::OptText: return check_as<std::optional<std::string>>(v);
    case K::Bool: return check_as<bool>(v);
    case K::OptBool: return check_as<std::optional<bool>>(v);
    case K::OptU64: return check_as<std::optional<std::uint64_t>>(v);
    case K::U32: return check_as<std::uint32_t>(v);
    case K::U64: return check_as<std::uint64_t>(v);
    case K::TextList: return check_as<std::vector<std::string>>(v);
    case K::OptTextList: return check_as<std::optional<std::vector<std::string>>>(v);
    case K::PairList: return check_as<std::vector<TextPair>>(v);
    case K::Any: return std::nullopt;
    case K::Tool: return check_as<boundary::Tool>(v);
    case K::CustomGameInput: return check_as<boundary::CustomGameInput>(v);
    case K::LaunchRequest: return check_as<boundary::LaunchRequest>(v);
    case K::LaunchOverrides: return check_as<orvane_launcher_core::settings::LaunchOverrides>(v);
    case K::ChangeOp: return check_as<boundary::kpm::ChangeOp>(v);
    case K::CreateRequest: return check_as<boundary::kpm::CreateRequest>(v);
    case K::KpmPrefsUpdate: return check_as<boundary::kpm::PrefsUpdate>(v);
    case K::TemplateDefinition: return check_as<boundary::kpm::TemplateDefinition>(v);
    case K::ClearRequest: return check_as<boundary::accelerator::ClearRequest>(v);
    case K::InstallRequest: return check_as<boundary::accelerator::InstallRequest>(v);
    case K::AcceleratorPrefsUpdate: return check_as<boundary::accelerator::PrefsUpdate>(v);
  }
  return std::nullopt;
}

std::string not_registered(std::string_view param, std::string_view name) {
  return fmt::format("state `{}` was not registered before command `{}` ran", param, name);
}

// Takes the injected values, then checks the page parameters in order; the
// first failure is the answer.
std::expected<Call, std::string> prepare(shell::Shell& app, const CommandSpec& spec, const std::string& args_json) {
  Call call{app, spec, {}, nullptr, nullptr, nullptr, app.state<runtime::Runtime>().get()};
  // In the order the commands list them: the update state comes before
  // AppState (apply_self_update), AppState before the hub (chat_request).
  if (spec.injected & inject_self_update) {
    call.su = app.state<self_update::SelfUpdateState>();
    if (!call.su) return std::unexpected(not_registered("su", spec.name));
  }
  if (spec.injected & inject_app_state) {
    call.state = app.state<AppState>();
    if (!call.state)
      return std::unexpected(not_registered(spec.name == "chat_request" ? "appState" : "state", spec.name));
  }
  if (spec.injected & inject_chat_hub) {
    call.hub = app.state<chat::ChatHub>();
    if (!call.hub) return std::unexpected(not_registered("hub", spec.name));
  }
  // The shell hands over one JSON object; anything else has no keys.
  if (!args_json.empty()) {
    if (auto parsed = records::parse(args_json); parsed && parsed->is_object()) call.args = std::move(parsed->as_object());
  }
  for (std::size_t i = 0; i < spec.arg_count; ++i) {
    const ArgSpec& a = spec.args[i];
    const records::Value* v = call.args.find(a.key);
    if (!v) {
      if (optional_kind(a.kind)) continue;
      return std::unexpected(
          invalid_args(spec.name, a.key, fmt::format("command {} missing required key {}", spec.name, a.key)));
    }
    if (auto detail = check_kind(a.kind, *v)) return std::unexpected(invalid_args(spec.name, a.key, *detail));
  }
  return call;
}

std::optional<shell::CommandReply> not_available(Call& call) {
  return shell::CommandReply::error_text(not_available_text(call.spec.name));
}

// Every module's bodies, sorted by name, built once at first use.
const std::vector<const CommandBody*>& body_index() {
  static const std::vector<const CommandBody*> index = [] {
    std::vector<const CommandBody*> all;
    for (const CommandList list : command_modules())
      for (const CommandBody& b : list()) all.push_back(&b);
    std::stable_sort(all.begin(), all.end(), [](const CommandBody* x, const CommandBody* y) { return x->name < y->name; });
    return all;
  }();
  return index;
}

const CommandBody* find_body(std::string_view name) {
  const auto& index = body_index();
  auto it = std::lower_bound(index.begin(), index.end(), name,
                             [](const CommandBody* b, std::string_view n) { return b->name < n; });
  return it != index.end() && (*it)->name == name ? *it : nullptr;
}

Body body_of(std::string_view name) {
  const CommandBody* b = find_body(name);
  return b && b->body ? b->body : &not_available;
}

AwaitingBody awaiting_body_of(std::string_view name) {
  const CommandBody* b = find_body(name);
  return b ? b->awaiting : nullptr;
}

void answer(const shell::Responder& responder, std::optional<shell::CommandReply> reply) {
  if (reply) responder.answer(std::move(*reply));
}

std::optional<shell::CommandReply> run_body(Body body, Call& call) {
  try {
    return body(call);
  } catch (const std::exception& e) {
    return shell::CommandReply::error_text(fmt::format("{} failed: {}", call.spec.name, e.what()));
  }
}

boost::asio::awaitable<void> run_task(shell::Shell& app, runtime::Runtime& rt, const CommandSpec& spec,
                                      shell::CommandRequest request, shell::Responder responder) {
  auto call = prepare(app, spec, request.args_json);
  if (!call) {
    responder.fail(call.error());
    co_return;
  }
  if (const AwaitingBody awaiting = awaiting_body_of(spec.name)) {
    auto work = awaiting(*call);
    auto reply = co_await std::move(work);
    answer(responder, std::move(reply));
    co_return;
  }
  const Body body = body_of(spec.name);
  if (spec.mode == RunMode::blocking) {
    Call& c = *call;
    auto work = rt.blocking([body, &c] { return run_body(body, c); });
    auto reply = co_await std::move(work);
    answer(responder, std::move(reply));
  } else {
    answer(responder, run_body(body, *call));
  }
}

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

std::span<const CommandBody* const> command_bodies() { return body_index(); }

std::vector<std::string_view> names_without_body() {
  std::vector<std::string_view> out;
  for (const auto& c : table) {
    const CommandBody* b = find_body(c.name);
    if (!b || (!b->body && !b->awaiting)) out.push_back(c.name);
  }
  return out;
}

const CommandSpec* find_command(std::string_view name) {
  // The shortest name has 6 bytes, the longest 27.
  if (name.size() < 6 || name.size() > 27) return nullptr;
  for (const auto& c : table)
    if (c.name == name) return &c;
  return nullptr;
}

std::string not_available_text(std::string_view name) { return fmt::format("{} is not available in this build", name); }

std::optional<std::string> argument_error(shell::Shell& app, const CommandSpec& spec, const std::string& args_json) {
  auto call = prepare(app, spec, args_json);
  if (call) return std::nullopt;
  return call.error();
}

bool dispatch(shell::Shell& app, shell::CommandRequest request, shell::Responder responder) {
  const CommandSpec* spec = find_command(request.name);
  if (!spec) return false;
  if (spec->mode == RunMode::at_once) {
    auto call = prepare(app, *spec, request.args_json);
    if (!call) {
      responder.fail(call.error());
      return true;
    }
    answer(responder, run_body(body_of(spec->name), *call));
    return true;
  }
  auto rt = app.state<runtime::Runtime>();
  if (!rt) {
    responder.fail(not_registered("runtime", spec->name));
    return true;
  }
  auto task = run_task(app, *rt, *spec, std::move(request), responder);
  boost::asio::co_spawn(rt->executor(), std::move(task), [responder, name = spec->name](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      responder.fail(fmt::format("{} failed: {}", name, x.what()));
    } catch (...) {
      responder.fail(fmt::format("{} failed", name));
    }
  });
  return true;
}

shell::CommandHandler invoke_handler(shell::Shell& app) {
  return [&app](shell::CommandRequest request, shell::Responder responder) {
    return dispatch(app, std::move(request), std::move(responder));
  };
}

}  // namespace orvane
