/*
 * Every tick of the refresh timer runs one full App refresh.
 */
#include "app/Clock.h"

#include "app/App.h"

void Clock::Event_Action() {
  App()->update();
}
