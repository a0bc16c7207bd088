// orvane-invoke: starts the launcher's back end as the launcher does, on the
// headless shell, and drives it with JSON lines. See usage_text below.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/number.hpp"
#include "core/app_state.hpp"
#include "dispatch.hpp"
#include "frontend/assets.hpp"
#include "ipc/parts.hpp"
#include "kpm/parts.hpp"
#include "lib.hpp"
#include "logging/stack.hpp"
#include "net/loopback_guard.hpp"
#include "orvane-ipc/endpoint.hpp"
#include "orvane-launcher-core/log_noise.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/session.hpp"
#include "page_server.hpp"
#include "records/records.hpp"
#include "runtime/heap.hpp"
#include "scripted_commands.hpp"
#include "shell/headless_shell.hpp"

namespace {

// Printed whole to standard output by --help and to standard error after a usage error. The reader
// thread in main tests the input keys in a fixed order, "link" first and "cmd" last, so a line
// with a string "link" and a "cmd" is handled as a link alone.
constexpr const char* usage_text = R"(usage: orvane-invoke [options] < lines
Starts the launcher's back end on a headless shell and drives it with JSON lines.

options:
  --update-endpoint URL   the self-update feed address
  --update-pubkey KEY     the self-update feed's public key
  --unity-release-endpoint URL  the base address of Unity's editor release service
  --session-channel-port PORT   the loopback port the session channel listens on
test mode (for the browser tests and anyone scripting the back end):
  --serve-page            serve the embedded page on a free port of 127.0.0.1
  --page-dir DIR          serve the page build in DIR (fixture pages) instead
  --strict                a command neither real nor scripted answers
                          "harness: C is neither real nor scripted"
  --session HANDLE        start signed in (a registered session for HANDLE)

in (one JSON object a line):
  {"id":N,"cmd":"name","args":{...}}          a command, as window "main" sends it
  {"link":"k-launcher://..."}                  a deep link from the desktop
  {"second_instance":{"args":[...],"cwd":"..."}}  a second start
  {"focus":true|false}                         the window gains or loses focus
  {"dialog":{"open":[PATHS]|null}}             the answer of the next file dialog
  {"dialog":{"message":"LABEL"}}               the button chosen in the next message box
  {"document":"main"}                          a new document: the old one's listeners go
  {"script":{"cmd":C,"match":M,"ok":V}}        answer C (args containing M) with V, after
  {"script":{"cmd":C,"match":M,"err":V}}         the argument check; repeated scripts queue,
                                               the last answer repeats; "hold":true waits
  {"release":{"cmd":C,"match":M}}              answer the held calls of C matching M
  {"script":{"reset":true}}                    drop every script
  {"real":"C"} or {"real":["C",...]}           C runs its real body under --strict

out:
  {"serving":{"page":URL}}                     first, with --serve-page or --page-dir
  {"id":N,"ok":RESULT} / {"id":N,"err":ERROR}  in completion order
  {"event":"name","payload":PAYLOAD}           every event the back end emits
  {"deliver":{"handler":H,"delivery":D}}       what the page's callback H receives
  {"shell":{"open":URL}} {"shell":{"reveal":PATH}} {"shell":{"notify":{...}}}
  {"shell":{"message":{...}}} {"shell":{"keep_above":{...}}}
  {"shell":{"title":{"window":W,"title":T}}}
  {"shell":{"overlay":{"window":W,"image":null|{"width":16,"height":16,"rgba":HEX}}}}
  {"shell":{"restart":true}}                   what the shell would have done
  {"harness":{"refused":HOST}}                 a connection outside 127.0.0.0/8, ::1 and
                                               localhost was refused (a test fails on it)
  {"harness":{"error":TEXT}}                   a harness line could not be used

At the end of the input it waits for the commands in flight (held calls are
dropped), then exits 0. Logs go to standard error.
)";

// Lines are written from the event loop and from the reader thread, so one lock covers the text,
// the line feed and the flush together.
std::mutex out_mutex;

// The flush matters when standard output is a pipe: the text would otherwise sit in the buffer
// while the driving test waits for it before sending its next line. The text must hold no raw line
// feed, or one message would read as two.
void write_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A value that cannot be written becomes null, so the line it is spliced into still parses as
// JSON.
std::string text_of(const records::Value& v) {
  auto t = records::to_text(v);
  return t ? *t : std::string("null");
}

// Both parts are inserted without escaping: the key must be a plain word, and the value must
// already be JSON, which is why callers pass text through shell::json_quote.
void harness_line(std::string_view key, const std::string& value_json) {
  write_line(fmt::format("{{\"harness\":{{\"{}\":{}}}}}", key, value_json));
}

// The result is main's exit code. 2 marks a bad command line, while 101 marks a session that could
// not be saved or a back end that did not start.
int usage(const std::string& why) {
  std::fprintf(stderr, "orvane-invoke: %s\n%s", why.c_str(), usage_text);
  return 2;
}

// An empty optional means the option was not given, and main then leaves the corresponding setting
// untouched.
struct Options {
  std::optional<std::string> endpoint, pubkey, page_dir, session;
  std::optional<std::string> unity_release_endpoint;
  std::optional<std::uint16_t> session_channel_port;
  bool serve_page = false;
  bool strict = false;
};

// Returns the reason for a refusal, or nothing on success. After a refusal the options may be half
// filled, so the caller must not use them. A repeated option keeps its last value.
std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& o) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like and moves the loop's index past it:
    // "--page-dir --strict" sets the folder to "--strict" and leaves strict mode off.
    auto value = [&](std::optional<std::string>& slot) {
      if (i + 1 >= args.size()) return false;
      slot = args[++i];
      return true;
    };
    if (a == "--update-endpoint") {
      if (!value(o.endpoint)) return a + " needs a value";
    } else if (a == "--unity-release-endpoint") {
      if (!value(o.unity_release_endpoint)) return a + " needs a value";
    } else if (a == "--session-channel-port") {
      std::optional<std::string> port;
      if (!value(port)) return a + " needs a value";
      // Zero is a well-formed number, so it needs its own test beside the parse.
      const auto parsed = base::parse_unsigned<std::uint16_t>(*port, base::Plus::refused);
      if (!parsed || *parsed == 0) return a + " needs a port number";
      o.session_channel_port = parsed;
    } else if (a == "--update-pubkey") {
      if (!value(o.pubkey)) return a + " needs a value";
    } else if (a == "--page-dir") {
      if (!value(o.page_dir)) return a + " needs a value";
    } else if (a == "--session") {
      if (!value(o.session) || o.session->empty()) return a + " needs a handle";
    } else if (a == "--serve-page") {
      o.serve_page = true;
    } else if (a == "--strict") {
      o.strict = true;
    } else {
      return "unknown argument " + a;
    }
  }
  // Tested after the loop so that the order of the two options makes no difference.
  if (o.serve_page && o.page_dir) return "--serve-page and --page-dir exclude each other";
  return std::nullopt;
}

// A signed-in, registered session in the credential store, as a past sign-in left it.
std::optional<std::string> save_session(const std::string& api_base_url, const std::string& handle) {
  namespace session = orvane_launcher_core::session;
  // main passes the address from the same inputs it later hands to start_backend, so the session
  // is saved with the address the back end is configured for.
  session::set_api_base_url(api_base_url);
  session::Session s;
  s.schema = session::current_schema;
  // The token follows from the handle alone, so a test can predict it: the handle "ana" gives
  // "ovs_harness-ana".
  s.token = "ovs_harness-" + handle;
  s.user_handle = handle;
  s.registered = true;
  if (auto saved = session::save(s); !saved) return saved.error().message();
  return std::nullopt;
}

}  // namespace

// The main thread runs the event loop through app.pump, and a second thread reads the input and
// posts work to it. The locals are declared in an order that matters, because later ones keep
// pointers or references to earlier ones.
int main(int argc, char** argv) {
  runtime::share_heap_arenas();
  std::vector<std::string> args(argv, argv + argc);
  // Help is recognised only as the sole argument; next to other options it reaches parse_options,
  // which refuses it as unknown unless it stands where a value is expected.
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  Options options;
  if (auto why = parse_options(args, options)) return usage(*why);

  // Nothing this process starts reaches beyond the loopback range.
  net::restrict_to_loopback([](const std::string& host) { harness_line("refused", shell::json_quote(host)); });

  namespace core = orvane_launcher_core;
  // Read once, so the logger and the noise filter work from the same setting.
  const auto filter_env = logging::filter_env();
  logging::InitOptions log_options;
  log_options.log_dir = core::paths::log_dir();
  log_options.filter_env = filter_env;
  log_options.event_filter = core::NoiseFilter::from_filter_env(filter_env).event_filter();
  log_options.color = false;
  // Standard output carries the JSON lines, so log text meant for it goes to standard error
  // instead. A line feed is added only where the text does not end in one.
  log_options.stdout_writer = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  };
  // Stays alive to the end of main, because the back end's inputs may point at the guard inside
  // it.
  logging::Logging logs = logging::init(std::move(log_options));

  // Declared before the shell and the back end, so the page is still being served while those are
  // torn down.
  std::unique_ptr<invoke::PageServer> page;
  if (options.serve_page) page = std::make_unique<invoke::PageServer>();
  if (options.page_dir) {
    // With an error code the test gives false for a path that cannot be examined, where the other
    // overload would throw.
    std::error_code ec;
    if (!std::filesystem::is_directory(*options.page_dir, ec)) return usage(*options.page_dir + " is not a folder");
    page = std::make_unique<invoke::PageServer>(std::filesystem::path(*options.page_dir));
  }
  // Written before the shell and the back end exist, so no event or shell line can come ahead of
  // it.
  if (page) write_line(fmt::format("{{\"serving\":{{\"page\":{}}}}}", shell::json_quote(page->url())));

  // The shell gets the embedded assets even with --page-dir; only the page server reads the
  // folder.
  shell::AppContext context = shell::build_app_context(frontend::embedded_assets());
  // These overrides have to come before the context is moved into the shell below.
  if (options.endpoint) context.plugins.updater_endpoints = {*options.endpoint};
  if (options.pubkey) context.plugins.updater_pubkey = *options.pubkey;

  // The process arguments the shell sees are the launcher's: the program alone.
  shell::HeadlessShell app(std::move(context), {args[0]});
  // An empty payload is written as null, since nothing after the colon would break the JSON. Other
  // payloads are spliced in as the JSON they already are.
  app.set_emit_observer([](const std::string& event, const std::string& payload) {
    write_line(
        fmt::format("{{\"event\":{},\"payload\":{}}}", shell::json_quote(event), payload.empty() ? "null" : payload));
  });
  // Installed, like the emit observer, before the back end starts, so what happens during the
  // start is written out too. The delivery and detail texts are inserted unquoted and must be
  // JSON.
  shell::HeadlessShell::Observer observer;
  observer.delivered = [](const shell::HeadlessShell::Delivery& d) {
    write_line(fmt::format("{{\"deliver\":{{\"handler\":{},\"delivery\":{}}}}}", d.handler, d.json));
  };
  observer.recorded = [](std::string_view what, const std::string& detail) {
    write_line(fmt::format("{{\"shell\":{{\"{}\":{}}}}}", what, detail));
  };
  app.set_observer(std::move(observer));

  orvane::SetupInputs inputs = orvane::load_backend_inputs(logs.log_reload, logs.filter_env_set);
  if (logs.guard) inputs.log_file = &*logs.guard;
  // Done before start_backend, so the back end starts with the session already in the store.
  if (options.session) {
    if (auto failed = save_session(inputs.config.api.base_url, *options.session)) {
      std::fprintf(stderr, "orvane-invoke: could not save the session: %s\n", failed->c_str());
      return 101;
    }
  }
  auto started = orvane::start_backend(app, std::move(inputs));
  if (!started) {
    std::fprintf(stderr, "orvane-invoke: the back end did not start: %s\n", started.error().c_str());
    return 101;
  }
  // Its tasks hold the shell: it goes first.
  std::optional<orvane::Backend> backend(std::move(*started));
  const orvane::CommandParts parts = backend->commands();
  // Both overrides are applied before the reader thread starts, so no input line can be acted on
  // while the defaults are still set.
  if (options.unity_release_endpoint)
    parts.state->part<orvane::kpm::KpmParts>().set_unity_release_base(*options.unity_release_endpoint);
  if (options.session_channel_port)
    parts.state->part<orvane::ipc::IpcParts>().session_channel->set_port(*options.session_channel_port);

  // Scripts, held calls and both counters live on the event loop.
  invoke::ScriptedCommands scripted(parts, options.strict);
  // The wrapped handler keeps a pointer to scripted, which must therefore stay in place for as
  // long as commands can arrive.
  app.set_command_handler(scripted.wrap(backend->command_handler(app)));
  // Held calls count as in flight too. With three in flight and two held the loop below goes on;
  // once both numbers are two, only held calls are left and the run can end.
  std::size_t in_flight = 0;
  bool input_done = false;

  // The ScriptedCommands methods return nothing when a line was accepted, and then nothing is
  // written.
  auto report = [](std::optional<std::string> error) {
    if (error) harness_line("error", shell::json_quote(*error));
  };

  // Captures main's locals by reference, so it must be joined before they go. Tasks it posts copy
  // what they need from a line, because the line's own variables are gone by the time they run.
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto parsed = records::parse(line);
      if (!parsed || !parsed->is_object()) {
        std::fprintf(stderr, "orvane-invoke: ignoring a line that is not a JSON object: %s\n",
                     parsed ? "not an object" : parsed.error().message().c_str());
        continue;
      }
      const records::Value msg = std::move(*parsed);
      // A key with a value of the wrong type does not match here; the line falls through to the
      // later tests and, without a "cmd", ends as ignored.
      if (const auto* link = msg.find("link"); link && link->is_string()) {
        std::vector<std::string> link_args{args[0], link->as_string()};
        app.post([&app, link_args] { app.deliver_deep_link_args(link_args); });
        continue;
      }
      if (const auto* second = msg.find("second_instance"); second && second->is_object()) {
        std::vector<std::string> second_args;
        // Entries that are not strings are skipped: ["a",1,"b"] arrives as "a" and "b".
        if (const auto* a = second->find("args"); a && a->is_array())
          for (const auto& s : a->as_array())
            if (s.is_string()) second_args.push_back(s.as_string());
        std::string cwd;
        if (const auto* c = second->find("cwd"); c && c->is_string()) cwd = c->as_string();
        app.post([&app, second_args, cwd] { app.deliver_second_instance(second_args, cwd); });
        continue;
      }
      if (const auto* focus = msg.find("focus"); focus && focus->is_bool()) {
        bool focused = focus->as_bool();
        app.post([&app, focused] { app.set_window_focus("main", focused); });
        continue;
      }
      if (const auto* doc = msg.find("document"); doc && doc->is_string()) {
        std::string label = doc->as_string();
        app.post([&app, label] { app.new_document(label); });
        continue;
      }
      if (const auto* dialog = msg.find("dialog"); dialog && dialog->is_object()) {
        if (const auto* open = dialog->find("open")) {
          // No value and an empty list are different answers: null, or anything that is not an
          // array, leaves this without a value, while [] gives a list with no paths.
          std::optional<std::vector<std::string>> paths;
          if (open->is_array()) {
            paths.emplace();
            for (const auto& p : open->as_array())
              if (p.is_string()) paths->push_back(p.as_string());
          }
          app.queue_open_dialog_answer(std::move(paths));
        } else if (const auto* label = dialog->find("message"); label && label->is_string()) {
          app.queue_message_dialog_answer(label->as_string());
        } else {
          report("a dialog line holds \"open\" or \"message\"");
        }
        continue;
      }
      // The value is passed on unchecked, since script() does its own checking and returns the
      // error text. Posting it keeps the scripts on the event loop.
      if (const auto* found = msg.find("script")) {
        app.post([&, value = *found] { report(scripted.script(value)); });
        continue;
      }
      if (const auto* found = msg.find("release")) {
        app.post([&, value = *found] { report(scripted.release(value)); });
        continue;
      }
      if (const auto* found = msg.find("real")) {
        app.post([&, value = *found] { report(scripted.make_real(value)); });
        continue;
      }
      const auto* cmd = msg.find("cmd");
      if (!cmd || !cmd->is_string()) {
        std::fprintf(stderr, "orvane-invoke: ignoring a line that is none of the input lines\n");
        continue;
      }
      const auto* id_value = msg.find("id");
      // The id is echoed as JSON text, so a number or a string comes back as it was sent, and a
      // missing id comes back as null.
      std::string id = id_value ? text_of(*id_value) : "null";
      // The arguments as written, a repeated name inside them kept.
      const auto kept = records::parse_keeping_repeats(line);
      // If the line itself repeats "args", the last one counts: {"x":1} followed by {"x":2} sends
      // {"x":2}. A failed second parse falls back to the first one's value, and a line without
      // "args" sends an empty object.
      const auto* a = kept && kept->is_object() ? kept->as_object().find_last("args") : msg.find("args");
      std::string args_json = a ? text_of(*a) : "{}";
      std::string name = cmd->as_string();
      app.post([&, id, name, args_json] {
        ++in_flight;
        app.invoke("main", name, args_json, [&, id](shell::CommandReply reply) {
          // Back on the event loop, where the count lives.
          app.post([&, id, reply = std::move(reply)] {
            write_line(fmt::format("{{\"id\":{},\"{}\":{}}}", id, reply.ok ? "ok" : "err", reply.json));
            --in_flight;
          });
        });
      });
    }
    // Posted rather than set here, so that it queues behind the commands already posted; set
    // directly, it could let the loop end before those had been counted.
    app.post([&] { input_done = true; });
  });

  // restart_app replaces the process and never answers: that ends the run
  // too, and so do calls held for a release that can no longer come.
  app.pump([&] { return input_done && (in_flight == scripted.held() || app.restart_requested()); });
  scripted.drop_held();
  // The reader posts the end of input as its last act, so once the loop has seen it this wait is
  // short.
  reader.join();
  // The window's quit ends the back end through the same steps.
  backend->end(app, orvane::Ending::input_ended);
  // Done by hand because scripted was declared later and would otherwise be destroyed before the
  // back end.
  backend.reset();
  return 0;
}
