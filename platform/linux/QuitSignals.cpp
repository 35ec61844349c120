#include "platform/linux/QuitSignals.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <pthread.h>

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
  constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  for (int signal : kQuitSignals) sigaddset(&quitSignals, signal);
  // Held while the watches are being made, so that one arriving meanwhile waits for its watch
  // instead of ending the process by its default action. Started by its command, the program
  // finds them held already, since before its libraries were loaded; one may be waiting.
  pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
  for (int signal : kQuitSignals) {
    struct sigaction current {};
    // Whoever started the program chose to ignore it: a watch would undo that choice.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    g_unix_signal_add(signal, OnSignal, nullptr);
  }
  // Released, not put back as found: a signal that waited goes to its watch now, and ends the
  // run through the quit path once the main loop runs.
  pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
}
