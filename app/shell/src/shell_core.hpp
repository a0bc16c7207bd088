#pragma once
// What both shells keep alike, shared by the files that implement Shell.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "page_listeners.hpp"
#include "shell/shell.hpp"

namespace shell {

struct Shell::Core {
  AppContext context;
  std::vector<std::string> args;
  PageListeners listeners;
  // Written once before the back end starts, read on every emit.
  Shell::EmitObserver emit_observer;

  // Guards everything below; never held while calling out.
  mutable std::mutex mutex;
  CommandHandler dispatcher;
  std::map<std::string, std::function<bool()>, std::less<>> close_handlers;
  std::optional<TrayOptions> tray;
  std::vector<std::string> schemes;
  std::vector<std::string> current_links;
  BackEndLinks back_end_links;
  SecondInstanceHandler second_instance;
  std::atomic<bool> notify_failure_logged = false;

  // Answers and posted work may arrive after the shell is gone; they are
  // dropped then.
  struct Alive {
    std::mutex mutex;
    Shell* shell = nullptr;
  };
  std::shared_ptr<Alive> alive = std::make_shared<Alive>();
};

}  // namespace shell
