/*
 * Tests what the application does with an exception nobody caught, and with Close, over the
 * harness's doubles. An exception reaching the handler is written to the log's lines as one
 * header, "Exception: " plus class, ": " and message, followed by each stack entry. A quit is then
 * posted to the loop, so closing happens only after the handler returns. Close removes the status
 * item once and leaves the rest in place, and a failure escaping the run loop itself goes to the
 * log's reports instead.
 */
#include <gtest/gtest.h>

#include "app/App.h"
#include "app/Menu.h"
#include "app/MyCocoamenuitem.h"
#include "app/Startup.h"
#include "app/Util.h"
#include "tests/doubles/Doubles.h"
#include "tests/unit/AppHarness.h"

namespace {

using Lines = std::vector<std::string>;

class CloseAndExceptionsTest : public ::testing::Test {
 protected:
  // Sets a local address before opening, so any refresh finds one to read.
  void Open() {
    h.ports.network->localAddress = "192.168.1.20";
    h.Open();
  }
  AppHarness h;
};

TEST_F(CloseAndExceptionsTest, ReportHasTheClassTheMessageAndEachStackEntry) {
  Open();
  NilObjectException error("nil status item");
  error.Stack(Lines{"App::update()", "Clock::Event_Action()", "  Timer::Fire() +0x12"});
  // True means handled; the stack entries follow the header verbatim, with leading blanks and
  // offsets kept.
  EXPECT_TRUE(h.app->Event_UnhandledException(error));
  EXPECT_EQ(h.ports.log->lines,
            (Lines{"Exception: NilObjectException: nil status item", "App::update()",
                   "Clock::Event_Action()", "  Timer::Fire() +0x12"}));
}

TEST_F(CloseAndExceptionsTest, NoStackOrAnEmptyStackWritesOneLine) {
  Open();
  struct Row {
    const char* name;
    std::optional<Lines> stack;
  };
  // A missing stack and an empty one must both give the header line alone.
  const Row rows[] = {{"nil", std::nullopt}, {"empty", Lines{}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    h.ports.log->lines.clear();
    JSONException error("unexpected end");
    error.Stack(row.stack);
    h.app->Event_UnhandledException(error);
    EXPECT_EQ(h.ports.log->lines, Lines{"Exception: JSONException: unexpected end"});
  }
}

TEST_F(CloseAndExceptionsTest, EmptyMessageLeavesTheLineEndingInColonBlank) {
  Open();
  // A default-made exception has an empty message, so the header ends in the colon and a blank.
  RuntimeException error;
  error.Stack(std::nullopt);
  h.app->Event_UnhandledException(error);
  EXPECT_EQ(h.ports.log->lines, Lines{"Exception: RuntimeException: "});
}

TEST_F(CloseAndExceptionsTest, HandlerReportsHandledAndAsksToQuitOnce) {
  Open();
  NSExceptionQVX error("kit failed");
  error.Stack(std::nullopt);
  EXPECT_TRUE(h.app->Event_UnhandledException(error));
  // The request waits in the loop; the handler has ended without closing anything.
  EXPECT_EQ(h.ports.loop->posted.size(), 1u);
  EXPECT_NE(AppInspector(*h.app).s(), nullptr);
  h.ports.loop->RunPending();
  EXPECT_EQ(AppInspector(*h.app).s(), nullptr);
  EXPECT_EQ(h.ports.statusArea->removals, 1);
  EXPECT_TRUE(h.ports.loop->stopped);
  EXPECT_EQ(RuntimeExit(), 0);
  // Nothing went to the log's reports, where the run-loop failure test below expects its message.
  EXPECT_TRUE(h.ports.log->reports.empty());
}

TEST_F(CloseAndExceptionsTest, ExceptionLeavingAHandlerIsReportedAndQuits) {
  Open();
  // DeliverEvent catches what the handler throws and hands it to the application's report, which
  // also posts the quit.
  DeliverEvent([] { throw JSONException("bad reply"); });
  ASSERT_FALSE(h.ports.log->lines.empty());
  EXPECT_EQ(h.ports.log->lines.front(), "Exception: JSONException: bad reply");
  EXPECT_TRUE(h.ports.log->reports.empty());
  h.ports.loop->RunPending();
  EXPECT_EQ(AppInspector(*h.app).s(), nullptr);
  EXPECT_TRUE(h.ports.loop->stopped);
}

TEST_F(CloseAndExceptionsTest, FailingCommandEndsInTheReport) {
  Open();
  // Without a network port the refresh cannot read the local address.
  h.ports.network = nullptr;
  // Reinstalling after clearing network makes the program see no network port, so the refresh
  // started by the Update item throws inside the command.
  h.ports.Install();
  h.app->UpdateMenu->Choose();
  ASSERT_FALSE(h.ports.log->lines.empty());
  EXPECT_EQ(h.ports.log->lines.front(), "Exception: RuntimeException: no network port installed");
  EXPECT_EQ(h.ports.loop->posted.size(), 1u);
  h.ports.loop->RunPending();
  EXPECT_TRUE(h.ports.loop->stopped);
}

TEST_F(CloseAndExceptionsTest, CloseTakesTheItemAwayOnce) {
  Open();
  h.app->Event_Close();
  EXPECT_EQ(AppInspector(*h.app).s(), nullptr);
  EXPECT_EQ(h.ports.statusArea->removals, 1);
  // A second Close throws nothing and removes nothing more.
  EXPECT_NO_THROW(h.app->Event_Close());
  EXPECT_EQ(h.ports.statusArea->removals, 1);
  // Menus, timer and watch stay.
  EXPECT_NE(AppInspector(*h.app).m(), nullptr);
  EXPECT_NE(h.app->c, nullptr);
  EXPECT_NE(h.app->sc, nullptr);
}

TEST_F(CloseAndExceptionsTest, CloseBeforeOpenDoesNothing) {
  EXPECT_NO_THROW(h.app->Event_Close());
  EXPECT_EQ(h.ports.statusArea->removals, 0);
}

TEST_F(CloseAndExceptionsTest, AfterCloseARefreshReadsNothingAndChangesNoTitle) {
  Open();
  h.app->update();
  auto s = AppInspector(*h.app).s();
  h.app->Event_Close();
  int reads = h.ports.network->localAddressReads;
  h.ports.network->localAddress = "10.0.0.9";
  h.app->update();
  // After Close, update reads no address, keeps both titles at the old address and makes no HTTP
  // call.
  EXPECT_EQ(h.ports.network->localAddressReads, reads);
  EXPECT_EQ(s->Title(), "192.168.1.20");
  EXPECT_EQ(h.app->LocalIPMenu->Title(), "Local IP: 192.168.1.20");
  EXPECT_TRUE(h.ports.http->calls.empty());
}

TEST(ClassName, OfTheApplicationObjectAndOfExceptions) {
  AppHarness h;
  EXPECT_EQ(Util::GetObjectClassNameQVX(h.app.get()), "App");
  JSONException json("x");
  const RuntimeException& asRoot = json;
  // Through a base reference the name is still JSONException, the object's own class.
  EXPECT_EQ(Util::GetObjectClassNameQVX(&asRoot), "JSONException");
}

TEST(ClassName, OfNilRaisesNilObjectException) {
  const class App* nil = nullptr;
  EXPECT_THROW(Util::GetObjectClassNameQVX(nil), NilObjectException);
}

TEST(RunLoopFailure, ExceptionOfAnyClassIsReportedAndTheExitStepsRun) {
  TestPorts ports;
  ports.Install();
  // Leaves the loop itself, outside every event handler.
  ports.loop->Post([] { throw 42; });
  // The int thrown by the posted task escapes the loop outside any handler; StartProgram must
  // return non-zero, report it once as of unknown class, and still clear Menu::_implicitInstance
  // on the way out.
  int status = StartProgram([&] { ports.Install(); });
  EXPECT_NE(status, 0);
  ASSERT_EQ(ports.log->reports.size(), 1u);
  EXPECT_NE(ports.log->reports[0].find("unknown class"), std::string::npos);
  // Not a handler's exception: the application's own report stays silent.
  EXPECT_TRUE(ports.log->lines.empty());
  EXPECT_EQ(Menu::_implicitInstance, nullptr);
}

}  // namespace
