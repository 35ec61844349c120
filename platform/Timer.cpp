#include "platform/Timer.h"

#include "platform/Application.h"
#include "platform/Ports.h"
#include "platform/RunLoopPort.h"

Timer::~Timer() {
  if (id_ != 0) {
    try {
      Ports::RunLoop().RemoveTimer(id_);
    } catch (...) {
      // The loop is gone already; so is the timer.
    }
  }
}

void Timer::Period(int ms) {
  period_ = ms;
  if (mode_ != ModeOff) Restart();
}

void Timer::Mode(int mode) {
  mode_ = mode;
  Restart();
}

void Timer::Restart() {
  auto& loop = Ports::RunLoop();
  if (id_ != 0) loop.RemoveTimer(id_);
  id_ = 0;
  if (mode_ == ModeOff) return;
  id_ = loop.AddTimer(period_, [this] { Fire(); });
}

void Timer::Fire() {
  if (mode_ == ModeSingle) {
    mode_ = ModeOff;
    Ports::RunLoop().RemoveTimer(id_);
    id_ = 0;
  }
  // The event may wait behind another one; it is dropped if the timer is gone by then.
  std::weak_ptr<bool> alive = alive_;
  DeliverEvent([this, alive] {
    if (alive.lock()) Event_Action();
  });
}
