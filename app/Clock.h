#pragma once

#include "platform/Timer.h"

// The refresh timer.
class Clock : public Timer {
 public:
  void Event_Action() override;
};
