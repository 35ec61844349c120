#include "platform/linux/GtkSession.h"

#include <gtk/gtk.h>

bool EnsureGtk() {
  // gtk_init_check may be called only once in a meaningful way: remember its answer. Without a
  // display it fails, and every facility falls back to what works without one.
  static const bool ready = gtk_init_check(nullptr, nullptr) == TRUE;
  return ready;
}
