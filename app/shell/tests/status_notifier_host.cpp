/*
 * Plays the desktop's side of the tray protocol over the session bus. The constructor exports a
 * watcher object from a private thread and then claims the watcher's bus name; registrations
 * arrive on that thread and go into a list that callers copy out under a mutex. The query methods
 * take one of those copies and make blocking calls to the item's owner from the caller's own
 * thread. Teardown runs the other way: name, loop and thread, then the GLib objects.
 */
#include "status_notifier_host.hpp"

#include <future>

namespace shell_test {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)";

}  // namespace

// Any failure here returns early and leaves owned_ false, which ok() reports; the members set so
// far are released by the destructor, which checks each one.
StatusNotifierHost::StatusNotifierHost() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> registered;
  // The loop needs its own thread because the test's thread may be blocked in a call to this very
  // object, or be busy inside the shell.
  thread_ = std::thread([this, &registered] {
    // Calls to an object are served on the context it was registered from.
    g_main_context_push_thread_default(context_);
    static const GDBusInterfaceVTable vtable = {&StatusNotifierHost::on_call, &StatusNotifierHost::on_get, nullptr, {}};
    // Returns 0 on failure. The promise is fulfilled either way, so the constructor wakes up and
    // checks registration_ instead of waiting forever.
    registration_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
    registered.set_value();
    g_main_loop_run(loop_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    g_main_context_pop_thread_default(context_);
  });
  // The object has to be exported before the name is requested: a client that reacts to the name
  // appearing may call at once, and must find the object there.
  registered.get_future().wait();
  if (!registration_) return;
  // Flag 4 tells the bus not to queue the request. If another process already holds the name, the
  // reply is 3 rather than 1 and owned_ stays false.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kWatcher, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) {
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    owned_ = result == 1;  // the primary owner
    g_variant_unref(reply);
  }
}

StatusNotifierHost::~StatusNotifierHost() {
  // The name goes first, while the loop still answers, so clients see the watcher leave before its
  // object disappears.
  if (bus_ && owned_) {
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", kWatcher),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  // The thread uses the connection, the context and the loop until it ends, so it must be joined
  // before they are unreferenced.
  if (thread_.joinable()) {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
  if (node_) g_dbus_node_info_unref(node_);
  if (bus_) g_object_unref(bus_);
}

std::vector<StatusNotifierHost::Item> StatusNotifierHost::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

// Runs on the private thread. GDBus checks the arguments against the XML first, so the string
// unpacked here is present. A host registration needs no work and just gets the empty reply.
void StatusNotifierHost::on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                                 const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                                 gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierHost*>(self_ptr);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    // An item names itself by its object path (its service is the sender) or by a bus name.
    Item item = arg[0] == '/' ? Item{sender, arg} : Item{arg, "/StatusNotifierItem"};
    {
      std::lock_guard lock(self->mutex_);
      self->items_.push_back(item);
    }
    // Service and path are joined without a separator, since the path brings its own slash:
    // ":1.42/org/app/Item".
    const std::string full = item.service + item.path;
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kWatcher, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", full.c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierHost::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                     GError**, gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierHost*>(self_ptr);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  // The item list is the remaining readable property, so it needs no name check. items() returns a
  // copy, and the lock is not held while the array is built.
  for (const auto& i : self->items()) g_variant_builder_add(&b, "s", (i.service + i.path).c_str());
  return g_variant_builder_end(&b);
}

// Gives nullopt when the call fails or takes over five seconds, and also when the value is not
// text. Object paths count as text because menu() and click() read the "Menu" property through
// here.
std::optional<std::string> StatusNotifierHost::string_property(const Item& item, const char* name) const {
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, item.service.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    out = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

// Lists only the entries directly under the root, not those of submenus. An empty result can mean
// an empty menu, no "Menu" property or a failed call.
std::vector<StatusNotifierHost::MenuEntry> StatusNotifierHost::menu(const Item& item) const {
  std::vector<MenuEntry> out;
  auto path = string_property(item, "Menu");
  if (!path) return out;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, item.service.c_str(), path->c_str(), "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                  G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return out;
  // The reply is a revision followed by the root node, and a node is (id, properties, children),
  // hence child 1 and then child 2.
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    // Entries such as separators may carry no label and get an empty one. The pointer borrows from
    // props, so it is copied into the entry before props is released.
    if (!g_variant_lookup(props, "label", "&s", &label)) label = "";
    out.push_back({id, label});
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return out;
}

// True means the owner answered the event call, not that the entry's action has run or had an
// effect.
bool StatusNotifierHost::click(const Item& item, int id) const {
  auto path = string_property(item, "Menu");
  if (!path) return false;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, item.service.c_str(), path->c_str(), "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

}  // namespace shell_test
