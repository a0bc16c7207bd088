#pragma once
// A StatusNotifier host for tests: owns the watcher's name on the session bus,
// says a host is registered, and keeps the items that register. It serves the
// bus on a thread of its own, so the code under test may ask it from its
// event loop.
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace shell_test {

class StatusNotifierHost {
 public:
  StatusNotifierHost();
  ~StatusNotifierHost();
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  bool ok() const { return owned_; }

  struct Item {
    std::string service;  // the bus name of the item's owner
    std::string path;     // its object path
  };
  std::vector<Item> items() const;

  // A text property of the item's org.kde.StatusNotifierItem interface, read
  // over the bus. Blocks: call it where the item's owner is being served.
  std::optional<std::string> string_property(const Item& item, const char* name) const;

  // The item's menu as a host reads it (com.canonical.dbusmenu at the path
  // of its Menu property), and a click on one entry as a host sends it. Both
  // block like string_property.
  struct MenuEntry {
    int id;
    std::string label;
  };
  std::vector<MenuEntry> menu(const Item& item) const;
  bool click(const Item& item, int id) const;

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer self);
  void serve();

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint registration_ = 0;
  bool owned_ = false;
  mutable std::mutex mutex_;
  std::vector<Item> items_;
  std::thread thread_;
};

}  // namespace shell_test
