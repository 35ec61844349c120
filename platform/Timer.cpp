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
  DeliverEvent([this] { Event_Action(); });
}
