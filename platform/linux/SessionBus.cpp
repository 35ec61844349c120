#include "platform/linux/SessionBus.h"

#include <gio/gio.h>

#include <string>

#include "platform/Application.h"
#include "platform/LogPort.h"
#include "platform/Ports.h"

namespace {

// Long enough for a local bus to take what is queued, short enough that a bus that has stopped
// reading never holds the exit up.
constexpr guint kFlushTimeoutMs = 1000;

GDBusConnection*& Watched() {
  static GDBusConnection* connection = nullptr;
  return connection;
}

void OnClosed(GDBusConnection*, gboolean remotePeerVanished, GError* error, gpointer) {
  try {
    std::string why = error ? error->message
                            : (remotePeerVanished ? "the bus went away" : "closed by this program");
    Ports::Log().Report("The session bus connection was lost (" + why + "): quitting");
    Quit(0);
  } catch (...) {
    // Nothing may unwind into GDBus.
  }
}

}  // namespace

void WatchSessionBus() {
  if (Watched()) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  // GDBus would otherwise raise SIGTERM against the whole process when the connection closes.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_signal_connect(bus, "closed", G_CALLBACK(OnClosed), nullptr);
  Watched() = bus;  // kept for the rest of the run
}

void FlushSessionBus() {
  GDBusConnection* bus = Watched();
  if (!bus || g_dbus_connection_is_closed(bus)) return;
  // A context of its own: waiting here must not deliver the program's timers or events, whose run
  // has ended.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // Static: after a timeout the flush's answer may still come, and must find these alive.
  static bool done;
  static bool timedOut;
  done = false;
  timedOut = false;
  g_dbus_connection_flush(
      bus, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
        *static_cast<bool*>(data) = true;
      },
      &done);
  GSource* timeout = g_timeout_source_new(kFlushTimeoutMs);
  g_source_set_callback(
      timeout,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &timedOut, nullptr);
  g_source_attach(timeout, context);
  while (!done && !timedOut) g_main_context_iteration(context, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}
