#pragma once

#include <functional>

// The one main loop every event is delivered from.
class RunLoopPort {
 public:
  virtual ~RunLoopPort() = default;
  // Runs until Stop is called.
  virtual void Run() = 0;
  virtual void Stop() = 0;
  // Calls tick every periodMs milliseconds until RemoveTimer; returns a non-zero id.
  virtual unsigned AddTimer(int periodMs, std::function<void()> tick) = 0;
  virtual void RemoveTimer(unsigned id) = 0;
  // Calls fn once, from the loop, as soon as it is idle.
  virtual void Post(std::function<void()> fn) = 0;
};
