#include <gtest/gtest.h>

#include "platform/Application.h"
#include "platform/SCNetworkReachabilityQVX.h"
#include "platform/Timer.h"
#include "tests/doubles/Doubles.h"

namespace {

struct CountingTimer : Timer {
  int* count;
  explicit CountingTimer(int* c) : count(c) {}
  void Event_Action() override { ++*count; }
};

struct CountingWatch : SCNetworkReachabilityQVX {
  int* count;
  explicit CountingWatch(int* c) : count(c) {}
  void Event_Changed(int) override { ++*count; }
};

}  // namespace

// An event that arrives while another is handled waits; if its object is gone by the time its
// turn comes, it is dropped instead of reaching a destroyed object.
TEST(QueuedEvents, AreDroppedWhenTheirObjectIsGone) {
  TestPorts ports;
  ports.Install();
  int ticks = 0, changes = 0;
  auto timer = std::make_unique<CountingTimer>(&ticks);
  auto watch = std::make_unique<CountingWatch>(&changes);
  timer->Period(10);
  timer->Mode(Timer::ModeMultiple);
  ASSERT_TRUE(watch->CreateWithName("watched.example"));

  DeliverEvent([&] {
    ports.loop->Advance(10);        // the tick waits behind this event
    ports.reachability->Change(2);  // so does the change
    timer.reset();
    watch.reset();
  });
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(changes, 0);
}

TEST(QueuedEvents, RunOnceTheEventBeforeThemHasEnded) {
  TestPorts ports;
  ports.Install();
  int ticks = 0;
  CountingTimer timer(&ticks);
  timer.Period(10);
  timer.Mode(Timer::ModeMultiple);
  DeliverEvent([&] {
    ports.loop->Advance(10);
    EXPECT_EQ(ticks, 0);
  });
  EXPECT_EQ(ticks, 1);
}
