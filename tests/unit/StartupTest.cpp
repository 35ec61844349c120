/*
 * Checks the default menu bar built by Menu::Menu, which is a single shared tree, and the startup
 * sequence around StartProgram. _EarlyStartup builds the bar and registers one application before
 * Open. Quit drives Close and then finalisation, and finalisation clears the shared menu instance
 * and Pref values. Failures during registration or backend creation are reported, give a nonzero
 * status, and still run finalisation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/App.h"
#include "app/Menu.h"
#include "app/Startup.h"
#include "settings/Pref.h"
#include "tests/doubles/Doubles.h"
#include "tests/unit/AppHarness.h"

namespace {

// One expected menu item: the name, the class from TypeOf, the text, the shortcut and the
// auto-enable flag.
struct Row {
  const char* name;
  const char* type;  // "MenuItem", "QuitMenuItem" or "AppleMenuItem"
  const char* text;
  const char* shortcut;
  bool autoEnable;
};

// Maps an item to its class name by trying the two subclasses; any other item counts as a plain
// MenuItem.
std::string TypeOf(const MenuItem& item) {
  if (dynamic_cast<const QuitMenuItem*>(&item)) return "QuitMenuItem";
  if (dynamic_cast<const AppleMenuItem*>(&item)) return "AppleMenuItem";
  return "MenuItem";
}

// SCOPED_TRACE attaches the row name to any failure, so a failed check names the item.
void ExpectItem(const MenuItem& item, const Row& row) {
  SCOPED_TRACE(row.name);
  EXPECT_EQ(item.Name(), row.name);
  EXPECT_EQ(TypeOf(item), row.type);
  EXPECT_EQ(item.Text(), row.text);
  EXPECT_EQ(item.KeyboardShortcut(), row.shortcut);
  EXPECT_EQ(item.AutoEnable(), row.autoEnable);
}

}  // namespace

// The top level holds four menus, and only File and Edit have children; the Edit menu also carries
// the two Apple items.
TEST(DefaultMenuBar, TreeHasNamesClassesTextsShortcutsAndOrder) {
  auto bar = Menu::Menu();
  ASSERT_EQ(bar->Count(), 4);
  ExpectItem(*bar->Item(0), {"UntitledMenu3", "MenuItem", "", "", false});
  ExpectItem(*bar->Item(1), {"UntitledMenu2", "MenuItem", "File", "", false});
  ExpectItem(*bar->Item(2), {"UntitledMenu0", "MenuItem", "Edit", "", false});
  ExpectItem(*bar->Item(3), {"UntitledMenu4", "MenuItem", "", "", false});

  const Row file[] = {{"FileQuit", "QuitMenuItem", "Quit", "Cmd+Q", true},
                      {"UntitledMenu7", "MenuItem", "", "", false}};
  auto fileMenu = bar->Item(1);
  ASSERT_EQ(fileMenu->Count(), 2);
  for (int i = 0; i < 2; ++i) ExpectItem(*fileMenu->Item(i), file[i]);

  const Row edit[] = {
      {"EditUndo", "MenuItem", "Undo", "Cmd+Z", false},
      {"UntitledMenu1", "MenuItem", "-", "", false},
      {"EditCut", "MenuItem", "Cut", "Cmd+X", false},
      {"EditCopy", "MenuItem", "Copy", "Cmd+C", false},
      {"EditPaste", "MenuItem", "Paste", "Cmd+V", false},
      {"EditClear", "MenuItem", "Clear", "", false},
      {"UntitledMenu6", "MenuItem", "", "", false},
      {"AppleAboutthisapplication", "AppleMenuItem", "About this application...", "", false},
      {"UntitledMenu5", "AppleMenuItem", "", "", false}};
  auto editMenu = bar->Item(2);
  ASSERT_EQ(editMenu->Count(), 9);
  for (int i = 0; i < 9; ++i) ExpectItem(*editMenu->Item(i), edit[i]);
  EXPECT_EQ(bar->Item(0)->Count(), 0);
  EXPECT_EQ(bar->Item(3)->Count(), 0);
}

// Repeated calls return the same object, and the second call adds no duplicate items.
TEST(DefaultMenuBar, IsBuiltOnce) {
  auto first = Menu::Menu();
  auto second = Menu::Menu();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->Count(), 4);
  EXPECT_EQ(second->Item(2)->Count(), 9);
}

// Registration must not read preferences or create the status item; those belong to Open.
TEST(Startup, RegistersOneAppWithTheMenuBarBeforeOpen) {
  TestPorts ports;
  ports.Install();
  ASSERT_EQ(Menu::_implicitInstance, nullptr);
  _EarlyStartup();
  auto app = App();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(App(), app);
  EXPECT_EQ(App(), app);
  // The bar was built before registration and is the application's menu bar.
  EXPECT_NE(Menu::_implicitInstance, nullptr);
  EXPECT_EQ(app->MenuBar(), Menu::_implicitInstance);
  // Every property still at its initial value: Open has not come.
  AppInspector inspect(*app);
  EXPECT_EQ(inspect.s(), nullptr);
  EXPECT_EQ(inspect.m(), nullptr);
  EXPECT_EQ(app->c, nullptr);
  EXPECT_EQ(app->sc, nullptr);
  EXPECT_EQ(app->CountryCache, nullptr);
  EXPECT_TRUE(app->last.empty());
  EXPECT_TRUE(app->URL.empty());
  EXPECT_FALSE(app->RateExceeded);
  EXPECT_FALSE(app->ReallyNeedUpdate);
  EXPECT_TRUE(ports.preferences->reads.empty());
}

// The posted Quit runs only once the loop is running, after Open. StartProgram returns the status
// passed to Quit, and finalisation has cleared the menu instance.
TEST(Startup, QuitRunsCloseThenFinalisationAndExitsWithZero) {
  TestPorts ports;
  // Quit as soon as the loop runs: Open comes first, then Close.
  ports.loop->Post([] { Quit(0); });
  int status = StartProgram([&] { ports.Install(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Menu::_implicitInstance, nullptr);
  EXPECT_EQ(ports.statusArea->placements, 1);  // Open ran
  EXPECT_EQ(ports.statusArea->removals, 1);    // Close took the item away
  EXPECT_TRUE(ports.log->reports.empty());
}

// Quit is called inside the install callback, before the loop exists. The run still ends cleanly,
// removes as many items as it placed, and stops the loop.
TEST(Startup, QuitAskedBeforeTheLoopEndsTheRunAsItStarts) {
  TestPorts ports;
  // Asked while the backend is being made, before there is a loop to post to.
  int status = StartProgram([&] {
    Quit(0);
    ports.Install();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ports.statusArea->removals, ports.statusArea->placements);
  EXPECT_TRUE(ports.loop->stopped);
  EXPECT_TRUE(ports.log->reports.empty());
}

// Registering an application here first makes StartProgram's own registration throw.
TEST(Startup, ExceptionWhileRegisteringIsReportedAndExitStepsStillRun) {
  TestPorts ports;
  ports.Install();
  // A second application object cannot be registered.
  RuntimeRegisterAppObject(std::make_shared<Application>());
  Pref::myExtraText = "kept until finalisation";
  int status = StartProgram([&] { ports.Install(); });
  EXPECT_NE(status, 0);
  ASSERT_FALSE(ports.log->reports.empty());
  EXPECT_NE(ports.log->reports.front().find("RuntimeException"), std::string::npos);
  EXPECT_NE(ports.log->reports.front().find("registered already"), std::string::npos);
  // Open never came: nothing was loaded or placed.
  EXPECT_TRUE(ports.preferences->reads.empty());
  EXPECT_EQ(ports.statusArea->placements, 0);
  // Finalisation ran.
  EXPECT_EQ(Menu::_implicitInstance, nullptr);
  EXPECT_TRUE(Pref::myExtraText.empty());
}

// Each row's install throws a different kind of value. All of them end in a nonzero status and an
// "Unhandled" report, and a value that is neither a framework nor a standard exception is reported
// as "unknown class".
TEST(Startup, BackendThatCannotBeMadeEndsInTheReportAndTheExitSteps) {
  struct Row {
    const char* name;
    std::function<void()> install;
    const char* reported;
  };
  const Row rows[] = {
      {"framework exception", [] { throw NilObjectException("no status area"); },
       "NilObjectException: no status area"},
      {"standard exception", [] { throw std::runtime_error("cannot open display"); },
       "cannot open display"},
      {"anything else", [] { throw 7; }, "unknown class"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh run time: the report and the status are this row's own.
    RuntimeReset();
    Pref::myExtraText = "kept until finalisation";
    // Builds the shared bar so that its clearing by finalisation can be observed.
    Menu::Menu();
    // No backend at all: the report goes to standard error.
    testing::internal::CaptureStderr();
    int status = StartProgram(row.install);
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_NE(reported.find("Unhandled"), std::string::npos) << reported;
    EXPECT_NE(reported.find(row.reported), std::string::npos) << reported;
    // Nothing of the program started, and finalisation ran.
    EXPECT_EQ(getAppObject(), nullptr);
    EXPECT_EQ(Menu::_implicitInstance, nullptr);
    EXPECT_TRUE(Pref::myExtraText.empty());
  }
}
