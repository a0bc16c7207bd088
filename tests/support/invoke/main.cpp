// orvane-invoke: starts the launcher's back end as the launcher does, on the
// headless shell, and drives it with JSON lines.
//
//   in:  {"id":N,"cmd":"name","args":{...}}
//        {"link":"k-launcher://..."}                 a deep link from the desktop
//        {"second_instance":{"args":[...],"cwd":"..."}}  a second start
//   out: {"id":N,"ok":RESULT} / {"id":N,"err":ERROR}   in completion order
//        {"event":"name","payload":PAYLOAD}
//
// At the end of the input it waits for the commands in flight, then exits 0.
// Logs go to standard error.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/assets.hpp"
#include "lib.hpp"
#include "logging/stack.hpp"
#include "orvane-launcher-core/log_noise.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "records/records.hpp"
#include "shell/headless_shell.hpp"

namespace {

std::mutex out_mutex;

void write_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string text_of(const records::Value& v) {
  auto t = records::to_text(v);
  return t ? *t : std::string("null");
}

int usage(const char* why) {
  std::fprintf(stderr, "orvane-invoke: %s\nusage: orvane-invoke [--update-endpoint URL] [--update-pubkey KEY]\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::optional<std::string> endpoint, pubkey;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--update-endpoint" || args[i] == "--update-pubkey") && i + 1 < args.size()) {
      (args[i] == "--update-endpoint" ? endpoint : pubkey) = args[i + 1];
      ++i;
    } else {
      return usage(("unknown argument " + args[i]).c_str());
    }
  }

  namespace core = orvane_launcher_core;
  const auto filter_env = logging::filter_env();
  logging::InitOptions log_options;
  log_options.log_dir = core::paths::log_dir();
  log_options.filter_env = filter_env;
  log_options.event_filter = core::NoiseFilter::from_filter_env(filter_env).event_filter();
  log_options.color = false;
  log_options.stdout_writer = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  };
  logging::Logging logs = logging::init(std::move(log_options));

  shell::AppContext context = shell::build_app_context(frontend::embedded_assets());
  if (endpoint) context.plugins.updater_endpoints = {*endpoint};
  if (pubkey) context.plugins.updater_pubkey = *pubkey;

  // The process arguments the shell sees are the launcher's: the program alone.
  shell::HeadlessShell app(std::move(context), {args[0]});
  if (logs.guard)
    app.manage<logging::FileWriterGuard>(std::shared_ptr<logging::FileWriterGuard>(std::shared_ptr<void>(), &*logs.guard));
  app.set_emit_observer([](const std::string& event, const std::string& payload) {
    write_line(fmt::format("{{\"event\":{},\"payload\":{}}}", shell::json_quote(event), payload.empty() ? "null" : payload));
  });

  orvane::SetupInputs inputs = orvane::load_backend_inputs(logs.log_reload, logs.filter_env_set);
  auto started = orvane::start_backend(app, std::move(inputs));
  if (!started) {
    std::fprintf(stderr, "orvane-invoke: the back end did not start: %s\n", started.error().c_str());
    return 101;
  }
  // Its tasks hold the shell: it goes first.
  std::optional<orvane::Backend> backend(std::move(*started));

  // Both counters live on the event loop.
  std::size_t in_flight = 0;
  bool input_done = false;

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
      const records::Value& msg = *parsed;
      if (const auto* link = msg.find("link"); link && link->is_string()) {
        std::vector<std::string> link_args{args[0], link->as_string()};
        app.post([&app, link_args] { app.deliver_deep_link_args(link_args); });
        continue;
      }
      if (const auto* second = msg.find("second_instance"); second && second->is_object()) {
        std::vector<std::string> second_args;
        if (const auto* a = second->find("args"); a && a->is_array())
          for (const auto& s : a->as_array())
            if (s.is_string()) second_args.push_back(s.as_string());
        std::string cwd;
        if (const auto* c = second->find("cwd"); c && c->is_string()) cwd = c->as_string();
        app.post([&app, second_args, cwd] { app.deliver_second_instance(second_args, cwd); });
        continue;
      }
      const auto* cmd = msg.find("cmd");
      if (!cmd || !cmd->is_string()) {
        std::fprintf(stderr, "orvane-invoke: ignoring a line without \"cmd\", \"link\" or \"second_instance\"\n");
        continue;
      }
      const auto* id_value = msg.find("id");
      std::string id = id_value ? text_of(*id_value) : "null";
      const auto* a = msg.find("args");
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
    app.post([&] { input_done = true; });
  });

  // restart_app replaces the process and never answers: that ends the run too.
  app.pump([&] { return input_done && (in_flight == 0 || app.restart_requested()); });
  reader.join();
  backend.reset();
  return 0;
}
