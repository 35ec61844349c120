#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/MenuItem.h"
#include "platform/RuntimeException.h"

// The framework's application object. The program subclasses it and overrides the events it
// handles; the run loop raises them.
class Application : public std::enable_shared_from_this<Application> {
 public:
  Application() = default;
  virtual ~Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  virtual void Event_Open() {}
  virtual void Event_Close() {}
  // True when the exception is handled; false lets the framework's own report follow.
  virtual bool Event_UnhandledException(RuntimeException& error) {
    (void)error;
    return false;
  }

  const std::shared_ptr<::MenuBar>& MenuBar() const { return menuBar_; }
  void MenuBar(std::shared_ptr<::MenuBar> bar) { menuBar_ = std::move(bar); }

  int MajorVersion() const;
  int MinorVersion() const;
  std::string LongVersion() const;

 private:
  std::shared_ptr<::MenuBar> menuBar_;
};

// The framework's run time, in the order start-up calls it.
void RuntimeInit();
void RuntimeInitExternalClasses();
void RuntimeRegisterAppObject(std::shared_ptr<Application> app);
void RunFrameworkInitialization();
// Raises Open, then delivers events until a quit has been asked for and Close has been raised.
void RuntimeRun();
// The framework's own report of an exception nobody handled: class, message and stack on
// standard error.
void RuntimeUnhandledException(const std::exception& error);
// Ends the run time; the result is the process exit status.
int RuntimeExit();

std::shared_ptr<Application> getAppObject();

// The framework's type-tested cast; IllegalCastException when the object is of another class,
// NilObjectException when there is none.
template <typename T>
std::shared_ptr<T> RuntimeCheckCast(const std::shared_ptr<Application>& object) {
  if (!object) throw NilObjectException("no application object");
  auto cast = std::dynamic_pointer_cast<T>(object);
  if (!cast) throw IllegalCastException("application object is of another class");
  return cast;
}

// Asks the application to quit. The caller goes on to its end; Close follows from the loop. Asked
// before the loop runs, the run ends as soon as it starts.
void Quit(int code = 0);
// True once a quit has been asked for: the run is on its way out. Whatever waits for something
// (on the loop, inside a handler) gives up when this turns true.
bool QuitRequested();
// Shows a message to the user, and waits for the answer where the desktop's boxes do. Once a quit
// has been asked for it shows nothing: a box would only hold the way out up.
void MsgBox(const std::string& text);
// Opens the URL in the user's default browser.
void ShowURL(const std::string& url);

// Delivers one event: runs handler on the main loop's thread, one event at a time (an event that
// arrives while another is being handled waits until that one has ended), and routes an exception
// that leaves the handler to the application's UnhandledException event. Never throws.
void DeliverEvent(const std::function<void()>& handler);

// Forgets the registered object and the quit state (for tests that run the loop more than once).
void RuntimeReset();
