#pragma once

#include <functional>

// Waits until something on this desktop can show a status item (a StatusNotifierWatcher with a
// host on the session bus, or an XEmbed tray manager on the X display), for at most limitMs. Needs
// GTK to be set up. True the moment one is there (at once when one is there already), false when
// none has come in that time or giveUp answered true. Meanwhile it runs the thread's main context,
// so that the desktop can be heard and the loop's other sources (the quit signals among them) keep
// running; giveUp is asked after each turn. For a caller on that loop that cannot return before it
// knows.
bool AwaitStatusArea(int limitMs, const std::function<bool()>& giveUp);
