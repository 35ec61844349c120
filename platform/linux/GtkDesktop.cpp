#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/DesktopPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/GtkSession.h"

namespace {

void Say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

class GtkDesktop : public DesktopPort {
 public:
  void MsgBox(const std::string& text) override {
    if (!EnsureGtk()) {
      // No display to show a box on: the one place the user may still read it.
      Say(text);
      return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), IPSTATUS_APPLICATION_ID);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Runs a loop of its own until the box is answered; events that the program's loop delivers
    // meanwhile wait for this one to end.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  void ShowURL(const std::string& url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      Say("Cannot open " + url + ": " + (error ? error->message : "no application for it"));
      g_clear_error(&error);
    }
  }

  void SetClipboardText(const std::string& text) override {
    if (!EnsureGtk()) return;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // GTK keeps its own copy and serves it for as long as the program runs; a clipboard manager
    // may keep it after that.
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  }
};

}  // namespace

std::shared_ptr<DesktopPort> MakeGtkDesktop() {
  return std::make_shared<GtkDesktop>();
}
