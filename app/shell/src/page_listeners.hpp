#pragma once
// The event listeners of the pages and of the back end itself.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct PageListener {
  int id = 0;
  std::string event;
  std::string window;  // the window whose page registered it
  bool any_target = true;
  std::string target_label;
  std::uint64_t handler = 0;  // the page's callback handle
};

// Event names the page may listen to or emit.
bool valid_event_name(std::string_view name);

class PageListeners {
 public:
  using NativeFn = std::function<void(const std::string& payload_json)>;

  // Gives the listener its id.
  int add(PageListener listener);
  void remove(int id, std::string_view event);
  // The listeners `emit` reaches, and those `emit_to` the window reaches.
  std::vector<PageListener> of_event(std::string_view event) const;
  std::vector<PageListener> of_event_to(std::string_view window, std::string_view event) const;
  // A window's document is gone, and its callbacks with it.
  void forget_window(std::string_view label);

  int add_native(std::string event, NativeFn fn);
  void remove_native(int id);
  std::vector<NativeFn> natives_of(std::string_view event) const;

 private:
  struct Native {
    int id;
    std::string event;
    NativeFn fn;
  };
  mutable std::mutex mutex_;
  std::vector<PageListener> listeners_;
  std::vector<Native> natives_;
  int next_id_ = 1;
  int next_native_ = 1;
};

}  // namespace shell
