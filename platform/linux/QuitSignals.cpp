#include "platform/linux/QuitSignals.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "platform/Application.h"

namespace {

// A message box waiting for its answer holds the run in a loop of its own: it is answered as if
// closed, so that the quit goes through instead of waiting for someone to click.
void AnswerMessageBoxes() {
  if (!gdk_display_get_default()) return;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window; window = window->next) {
    if (GTK_IS_DIALOG(window->data)) {
      gtk_dialog_response(GTK_DIALOG(window->data), GTK_RESPONSE_DELETE_EVENT);
    }
  }
  g_list_free(windows);
}

gboolean OnSignal(gpointer) {
  try {
    Quit(0);
    AnswerMessageBoxes();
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
