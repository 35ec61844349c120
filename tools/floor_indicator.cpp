// The least a labelled status item costs: GTK and one Ayatana indicator that shows a fixed label
// and a one-item menu, and does nothing else. scripts/measure runs it beside ipstatus, so that
// the program's own cost can be told from that of the libraries every such item loads.
//
//   floor_indicator [LABEL]
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  const char* label = argc > 1 ? argv[1] : "203.0.113.5";

  AppIndicator* indicator =
      app_indicator_new("floor-indicator", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // A panel shows an item only with a menu.
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(quit, "activate", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_label(indicator, label, label);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  gtk_main();
  g_object_unref(indicator);
  return 0;
}
