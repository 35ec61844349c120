#include <glib.h>

#include <set>

#include "platform/RunLoopPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/SessionBus.h"

namespace {

using Callback = std::function<void()>;

// Runs a stored callback from GLib; nothing may unwind into GLib.
void Call(gpointer data) {
  try {
    (*static_cast<Callback*>(data))();
  } catch (...) {
  }
}

void Destroy(gpointer data) {
  delete static_cast<Callback*>(data);
}

// Every callback here is a C callback of GLib: what it calls must never throw. The framework's
// DeliverEvent catches everything an event handler raises; the catch-alls below keep the promise
// for the loop's own bookkeeping too.
class GLibRunLoop : public RunLoopPort {
 public:
  GLibRunLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~GLibRunLoop() override {
    for (guint id : timers_) g_source_remove(id);
    g_main_loop_unref(loop_);
  }

  void Run() override {
    g_main_loop_run(loop_);
    // What the last events queued for the desktop (the answer to the menu call that chose Quit,
    // the item's going) must leave before the process does.
    FlushSessionBus();
  }

  void Stop() override { g_main_loop_quit(loop_); }

  unsigned AddTimer(int periodMs, std::function<void()> tick) override {
    guint id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(periodMs < 0 ? 0 : periodMs),
        [](gpointer data) -> gboolean {
          Call(data);
          return G_SOURCE_CONTINUE;
        },
        new Callback(std::move(tick)), Destroy);
    timers_.insert(id);
    return id;
  }

  void RemoveTimer(unsigned id) override {
    if (timers_.erase(id) > 0) g_source_remove(id);
  }

  void Post(std::function<void()> fn) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          Call(data);
          return G_SOURCE_REMOVE;
        },
        new Callback(std::move(fn)), Destroy);
  }

 private:
  GMainLoop* loop_;
  std::set<guint> timers_;
};

}  // namespace

std::shared_ptr<RunLoopPort> MakeGLibRunLoop() {
  return std::make_shared<GLibRunLoop>();
}
