#include "platform/Application.h"

#include <cstdio>
#include <deque>
#include <typeinfo>

#include "platform/DesktopPort.h"
#include "platform/Introspection.h"
#include "platform/LogPort.h"
#include "platform/Ports.h"
#include "platform/RunLoopPort.h"

namespace {

struct RuntimeState {
  std::shared_ptr<Application> app;
  bool quitRequested = false;
  bool closePosted = false;
  bool closed = false;
  bool reportedUnhandled = false;
  int quitCode = 0;
  int delivering = 0;
  std::deque<std::function<void()>> waiting;
};

RuntimeState& State() {
  // What the state holds (the application object, its timers) reaches the ports as it goes at
  // exit. Statics go in the reverse order of their making: made first, the ports outlive it, also
  // when a quit asked for before the backend was installed made the state first.
  static const PortSet& ports = Ports::Installed();
  static RuntimeState state;
  (void)ports;
  return state;
}

void Report(const std::string& line) {
  // Before a backend is installed (one whose making failed, say) there is no log yet: the report
  // still reaches standard error.
  if (!Ports::Installed().log) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  try {
    Ports::Log().Report(line);
  } catch (...) {
    // Nowhere left to report to.
  }
}

// Hands an exception that left a handler to the application; the framework reports what the
// application does not handle, and ends the run.
void Route(RuntimeException& error) {
  auto app = State().app;
  bool handled = app && app->Event_UnhandledException(error);
  if (!handled) {
    RuntimeUnhandledException(error);
    Quit(1);
  }
}

void RunHandler(const std::function<void()>& handler) {
  try {
    try {
      handler();
    } catch (RuntimeException& error) {
      Route(error);
    } catch (const std::exception& error) {
      // Outside the framework's family: carry it on as a RuntimeException.
      RuntimeException wrapped(Introspection::ClassNameOf(error) + ": " + error.what());
      Route(wrapped);
    }
  } catch (const std::exception& error) {
    // The unhandled-exception handler itself failed.
    RuntimeUnhandledException(error);
    Quit(1);
  } catch (...) {
    Report("Unhandled exception of unknown type");
    Quit(1);
  }
}

// The end of the run, once a quit has been asked for: Close, then the loop returns.
void PostClose() {
  State().closePosted = true;
  Ports::RunLoop().Post([] {
    auto& s = State();
    if (!s.closed) {
      s.closed = true;
      DeliverEvent([] {
        if (auto app = State().app) app->Event_Close();
      });
    }
    Ports::RunLoop().Stop();
  });
}

}  // namespace

int Application::MajorVersion() const {
  return IPSTATUS_VERSION_MAJOR;
}
int Application::MinorVersion() const {
  return IPSTATUS_VERSION_MINOR;
}
std::string Application::LongVersion() const {
  return std::to_string(IPSTATUS_VERSION_MAJOR) + "." + std::to_string(IPSTATUS_VERSION_MINOR) +
         "." + std::to_string(IPSTATUS_VERSION_PATCH);
}

void RuntimeInit() {}
void RuntimeInitExternalClasses() {}
void RunFrameworkInitialization() {}

void RuntimeRegisterAppObject(std::shared_ptr<Application> app) {
  if (!app) throw NilObjectException("no application object to register");
  // There is one application object per run.
  if (State().app) throw RuntimeException("an application object is registered already");
  State().app = std::move(app);
}

std::shared_ptr<Application> getAppObject() {
  return State().app;
}

void RuntimeRun() {
  auto& loop = Ports::RunLoop();
  loop.Post([] {
    DeliverEvent([] {
      if (auto app = State().app) app->Event_Open();
    });
  });
  if (State().quitRequested && !State().closePosted) PostClose();
  loop.Run();
}

void RuntimeUnhandledException(const std::exception& error) {
  State().reportedUnhandled = true;
  std::string line = "Unhandled " + Introspection::ClassNameOf(error) + ": " + error.what();
  Report(line);
  if (auto runtime = dynamic_cast<const RuntimeException*>(&error)) {
    if (runtime->Stack()) {
      for (const auto& frame : *runtime->Stack()) Report("  " + frame);
    }
  }
}

int RuntimeExit() {
  auto& state = State();
  if (state.reportedUnhandled) return 1;
  return state.quitCode;
}

void Quit(int code) {
  auto& state = State();
  if (state.quitRequested) return;
  state.quitRequested = true;
  state.quitCode = code;
  // Asked before there is a loop to ask (a quit signal that a wait during the start-up took up):
  // kept, and RuntimeRun takes it up as the loop starts rather than losing it.
  if (Ports::Installed().runLoop) PostClose();
}

bool QuitRequested() {
  return State().quitRequested;
}

void MsgBox(const std::string& text) {
  // Once the run is on its way out (the user asked to leave, or the desktop went away), a box
  // would hold the way out up until someone answered it: nothing is shown.
  if (State().quitRequested) return;
  Ports::Desktop().MsgBox(text);
}

void ShowURL(const std::string& url) {
  Ports::Desktop().ShowURL(url);
}

void DeliverEvent(const std::function<void()>& handler) {
  auto& state = State();
  if (state.delivering > 0) {
    // One event at a time: this one runs once the event being handled has ended.
    state.waiting.push_back(handler);
    return;
  }
  ++state.delivering;
  RunHandler(handler);
  while (!state.waiting.empty()) {
    auto next = std::move(state.waiting.front());
    state.waiting.pop_front();
    RunHandler(next);
  }
  --state.delivering;
}

void RuntimeReset() {
  State() = RuntimeState{};
}
