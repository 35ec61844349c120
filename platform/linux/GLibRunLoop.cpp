#include <glib.h>

#include <map>

#include "platform/RunLoopPort.h"
#include "platform/linux/Factories.h"

namespace {

// Every callback here is a C callback of GLib: what it calls must never throw. The framework's
// DeliverEvent catches everything an event handler raises; the catch-alls below keep the promise
// for the loop's own bookkeeping too.
class GLibRunLoop : public RunLoopPort {
 public:
  GLibRunLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~GLibRunLoop() override {
    for (auto& [id, timer] : timers_) g_source_remove(id);
    g_main_loop_unref(loop_);
  }

  void Run() override {
    stopped_ = false;
    g_main_loop_run(loop_);
  }

  void Stop() override {
    stopped_ = true;
    g_main_loop_quit(loop_);
  }

  unsigned AddTimer(int periodMs, std::function<void()> tick) override {
    auto* callback = new std::function<void()>(std::move(tick));
    guint id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(periodMs < 0 ? 0 : periodMs),
        [](gpointer data) -> gboolean {
          try {
            (*static_cast<std::function<void()>*>(data))();
          } catch (...) {
          }
          return G_SOURCE_CONTINUE;
        },
        callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    timers_[id] = true;
    return id;
  }

  void RemoveTimer(unsigned id) override {
    if (timers_.erase(id) > 0) g_source_remove(id);
  }

  void Post(std::function<void()> fn) override {
    auto* callback = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          try {
            (*static_cast<std::function<void()>*>(data))();
          } catch (...) {
          }
          return G_SOURCE_REMOVE;
        },
        callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  GMainLoop* loop_;
  bool stopped_ = false;
  std::map<guint, bool> timers_;
};

}  // namespace

std::shared_ptr<RunLoopPort> MakeGLibRunLoop() { return std::make_shared<GLibRunLoop>(); }
