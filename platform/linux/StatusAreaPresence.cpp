#include "platform/linux/StatusAreaPresence.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <string>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// Short: a desktop that answers at all answers at once, and the start-up waits for this.
constexpr int kCallTimeoutMs = 2000;
// A tray manager says nothing to those who wait for it: its selection is looked at this often,
// often enough that an item follows a panel at once to the eye, seldom enough to cost nothing.
constexpr guint kTrayLookMs = 200;

GVariant* Call(GDBusConnection* bus, const char* destination, const char* path,
               const char* interface, const char* method, GVariant* arguments,
               const GVariantType* reply) {
  // Never start a service only to ask it whether it is there.
  return g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments, reply,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                     nullptr);
}

bool WatcherWithHost() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool present = false;
  if (GVariant* owned =
          Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"))) {
    gboolean hasOwner = FALSE;
    g_variant_get(owned, "(b)", &hasOwner);
    g_variant_unref(owned);
    if (hasOwner) {
      // A watcher that does not tell whether a host is registered is taken at its word: it is
      // there to show items.
      present = true;
      if (GVariant* reply =
              Call(bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                   "Get", g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                   G_VARIANT_TYPE("(v)"))) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
          present = g_variant_get_boolean(value);
        }
        g_variant_unref(value);
        g_variant_unref(reply);
      }
    }
  }
  g_object_unref(bus);
  return present;
}

bool OnX11() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

bool TrayManagerPresent() {
#ifdef GDK_WINDOWING_X11
  if (!OnX11()) return false;
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_display_get_default_screen(display);
  std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
#else
  return false;
#endif
}

// What one wait has learnt. Shared with every source and subscription of the wait, since GDBus
// may still hold a callback of a subscription for a while after it has been ended.
struct Awaiting {
  bool present = false;
  bool ended = false;
};
using SharedAwaiting = std::shared_ptr<Awaiting>;

gpointer Hold(const SharedAwaiting& awaiting) {
  return new SharedAwaiting(awaiting);
}

void Release(gpointer data) {
  delete static_cast<SharedAwaiting*>(data);
}

Awaiting& Of(gpointer data) {
  return **static_cast<SharedAwaiting*>(data);
}

void LookAtWatcher(gpointer data) {
  Awaiting& awaiting = Of(data);
  if (!awaiting.ended && !awaiting.present) awaiting.present = WatcherWithHost();
}

// A watcher came onto the bus (or was there when the wait began): it may have its host already.
void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  LookAtWatcher(data);
}

// A host registered with the watcher.
void OnHostRegistered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, gpointer data) {
  LookAtWatcher(data);
}

gboolean LookAtTray(gpointer data) {
  Awaiting& awaiting = Of(data);
  if (!awaiting.ended && !awaiting.present) awaiting.present = TrayManagerPresent();
  return G_SOURCE_CONTINUE;
}

gboolean TimeIsUp(gpointer data) {
  Of(data).ended = true;
  return G_SOURCE_REMOVE;
}

GSource* Timeout(GMainContext* context, guint ms, GSourceFunc call,
                 const SharedAwaiting& awaiting) {
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(source, call, Hold(awaiting), Release);
  g_source_attach(source, context);
  return source;
}

void Drop(GSource* source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
}

// Anything on this desktop that can show a status item: a StatusNotifierWatcher with a host on
// the session bus, or an XEmbed tray manager on the X display.
bool StatusAreaPresent() {
  return WatcherWithHost() || TrayManagerPresent();
}

}  // namespace

bool AwaitStatusArea(int limitMs, const std::function<bool()>& giveUp) {
  if (StatusAreaPresent()) return true;
  auto awaiting = std::make_shared<Awaiting>();
  GMainContext* context = g_main_context_ref_thread_default();

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  guint hostSubscription = 0;
  guint watcherWatch = 0;
  if (bus) {
    // Heard before the watcher's name is looked at (the watch looks at once): a host that
    // registers in between is not missed.
    hostSubscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, kWatcher, "StatusNotifierHostRegistered", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnHostRegistered, Hold(awaiting), Release);
    watcherWatch =
        g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       OnWatcherAppeared, nullptr, Hold(awaiting), Release);
  }
  GSource* tray = OnX11() ? Timeout(context, kTrayLookMs, LookAtTray, awaiting) : nullptr;
  GSource* limit =
      Timeout(context, static_cast<guint>(limitMs < 0 ? 0 : limitMs), TimeIsUp, awaiting);

  while (!awaiting->present && !awaiting->ended && !giveUp()) {
    g_main_context_iteration(context, TRUE);
  }
  bool present = awaiting->present;
  awaiting->ended = true;

  Drop(limit);
  Drop(tray);
  if (bus) {
    g_bus_unwatch_name(watcherWatch);
    g_dbus_connection_signal_unsubscribe(bus, hostSubscription);
    g_object_unref(bus);
  }
  g_main_context_unref(context);
  return present;
}
