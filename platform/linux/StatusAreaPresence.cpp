#include "platform/linux/StatusAreaPresence.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// Short: a desktop that answers at all answers at once, and the start-up waits for this.
constexpr int kCallTimeoutMs = 2000;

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

bool TrayManagerPresent() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
#else
  return false;
#endif
}

}  // namespace

bool StatusAreaPresent() {
  return WatcherWithHost() || TrayManagerPresent();
}
