#pragma once

#include <memory>

// The framework's timer. Mode 0 is off, 1 fires once, 2 fires repeatedly, every Period
// milliseconds; the Action event comes from the main loop.
class Timer {
 public:
  static constexpr int ModeOff = 0;
  static constexpr int ModeSingle = 1;
  static constexpr int ModeMultiple = 2;

  Timer() = default;
  virtual ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Period() const { return period_; }
  void Period(int ms);
  int Mode() const { return mode_; }
  void Mode(int mode);

  virtual void Event_Action() {}

 private:
  void Restart();
  void Fire();

  int period_ = 1000;
  int mode_ = ModeOff;
  unsigned id_ = 0;
  // Lives as long as the timer: events still queued for a timer that is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
