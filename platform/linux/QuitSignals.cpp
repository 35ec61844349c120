#include "platform/linux/QuitSignals.h"

#include <glib-unix.h>

#include <csignal>

#include "platform/Application.h"

namespace {

gboolean OnSignal(gpointer) {
  try {
    Quit(0);
  } catch (...) {
    // Nothing may unwind into GLib.
  }
  // With its watch gone the signal has its default effect again: a second one ends a program
  // whose quit is stuck.
  return G_SOURCE_REMOVE;
}

}  // namespace

void QuitOnSignals() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, OnSignal, nullptr);
}
