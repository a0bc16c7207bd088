/*
 * Keeps the listeners of pages and of native code in two lists behind one mutex, each list with
 * its own run of ids. Lookups hand back copies, so callbacks can run after the lock is released
 * and may add or remove listeners without a deadlock. A listener removed after a lookup is still
 * in the copy already taken.
 */
#include "page_listeners.hpp"

#include <algorithm>

namespace shell {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

int PageListeners::add(PageListener listener) {
  std::lock_guard lock(mutex_);
  // An id set by the caller is overwritten.
  listener.id = next_id_++;
  listeners_.push_back(std::move(listener));
  return listeners_.back().id;
}

void PageListeners::remove(int id, std::string_view event) {
  std::lock_guard lock(mutex_);
  // Both must match: a known id with another event name removes nothing.
  std::erase_if(listeners_, [&](const PageListener& l) { return l.id == id && l.event == event; });
}

std::vector<PageListener> PageListeners::of_event(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<PageListener> out;
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

std::vector<PageListener> PageListeners::of_event_to(std::string_view window, std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<PageListener> out;
  // A listener for any target matches whatever window is asked for; others need an equal label.
  for (const auto& l : listeners_)
    if (l.event == event && (l.any_target || l.target_label == window)) out.push_back(l);
  return out;
}

void PageListeners::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Compares the window that registered the listener, not the one it targets.
  std::erase_if(listeners_, [label](const PageListener& l) { return l.window == label; });
}

int PageListeners::add_native(std::string event, NativeFn fn) {
  std::lock_guard lock(mutex_);
  int id = next_native_++;
  natives_.push_back({id, std::move(event), std::move(fn)});
  return id;
}

void PageListeners::remove_native(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(natives_, [id](const Native& n) { return n.id == id; });
}

std::vector<PageListeners::NativeFn> PageListeners::natives_of(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<NativeFn> out;
  for (const auto& n : natives_)
    if (n.event == event) out.push_back(n.fn);
  return out;
}

}  // namespace shell
