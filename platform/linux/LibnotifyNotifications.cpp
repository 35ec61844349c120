#include <gio/gio.h>
#include <libnotify/notify.h>

#include <memory>
#include <string>

#include "platform/NotificationPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/PanelText.h"

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr int kAskTimeoutMs = 1000;
// How long a notification service that is being started may take; the loop runs meanwhile.
constexpr int kStartTimeoutMs = 10000;

enum class Service { Running, Startable, Missing };

bool NameListed(GDBusConnection* bus, const char* method, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kAskTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  GVariantIter* names = nullptr;
  const char* each = nullptr;
  bool listed = false;
  g_variant_get(reply, "(as)", &names);
  while (!listed && g_variant_iter_next(names, "&s", &each)) listed = g_str_equal(each, name);
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return listed;
}

// libnotify talks to the service synchronously and lets the bus start it on demand. Starting a
// service can take long (or fail only after the bus's time-out): it is done here, asynchronously.
// A running service that does not answer would hold a synchronous call for the bus's time-out, so
// each notification is shown from one worker thread, in the order given; the program's loop never
// waits for a notification service.
class LibnotifyNotifications : public NotificationPort,
                               public std::enable_shared_from_this<LibnotifyNotifications> {
 public:
  explicit LibnotifyNotifications(std::string applicationId)
      : applicationId_(std::move(applicationId)) {}
  ~LibnotifyNotifications() override {
    // A worker still waiting on a service that hangs is not waited for.
    if (worker_)
      g_thread_pool_free(worker_, TRUE, FALSE);
    else if (initialised_)
      notify_uninit();
  }

  void Show(const std::string& title, const std::string& body, const std::string&) override {
    if (!initialised_) initialised_ = notify_init(applicationId_.c_str());
    if (!initialised_) return;
    // A body past the bus's message limit would cost the program its bus connection; a
    // notification shows a few lines at most.
    std::string shown = PanelText(body);
    // Servers that read markup would otherwise take "<" and "&" in the text as tags.
    gchar* escaped = g_markup_escape_text(shown.c_str(), static_cast<gssize>(shown.size()));
    std::string plain = escaped;
    g_free(escaped);

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    switch (Find(bus)) {
      case Service::Running:
        ShowInWorker(title, plain);
        break;
      case Service::Startable:
        StartThenShow(bus, title, plain);
        break;
      case Service::Missing:
        break;
    }
    g_object_unref(bus);
  }

 private:
  struct Pending {
    std::weak_ptr<LibnotifyNotifications> owner;
    std::string title, body;
  };

  static Service Find(GDBusConnection* bus) {
    if (NameListed(bus, "ListNames", kService)) return Service::Running;
    if (NameListed(bus, "ListActivatableNames", kService)) return Service::Startable;
    return Service::Missing;
  }

  struct Note {
    std::string title, body;
  };

  void ShowInWorker(const std::string& title, const std::string& body) {
    if (!worker_) {
      // One thread at most, so notifications keep their order.
      worker_ = g_thread_pool_new(
          [](gpointer data, gpointer) {
            std::unique_ptr<Note> note(static_cast<Note*>(data));
            try {
              ShowNow(note->title, note->body);
            } catch (...) {
            }
          },
          nullptr, 1, FALSE, nullptr);
      if (!worker_) return;
    }
    g_thread_pool_push(worker_, new Note{title, body}, nullptr);
  }

  static void ShowNow(const std::string& title, const std::string& body) {
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (!notification) return;
    // A failure shows nothing, and that is all it does.
    notify_notification_show(notification, nullptr);
    g_object_unref(notification);
  }

  void StartThenShow(GDBusConnection* bus, const std::string& title, const std::string& body) {
    auto* pending = new Pending{weak_from_this(), title, body};
    g_dbus_connection_call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "StartServiceByName", g_variant_new("(su)", kService, 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          // A GIO callback: nothing may leave it.
          try {
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (!reply) return;
            g_variant_unref(reply);
            if (auto owner = pending->owner.lock())
              owner->ShowInWorker(pending->title, pending->body);
          } catch (...) {
          }
        },
        pending);
  }

  std::string applicationId_;
  bool initialised_ = false;
  GThreadPool* worker_ = nullptr;
};

}  // namespace

std::shared_ptr<NotificationPort> MakeLibnotifyNotifications(const std::string& applicationId) {
  return std::make_shared<LibnotifyNotifications>(applicationId);
}
