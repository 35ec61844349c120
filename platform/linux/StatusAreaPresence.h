#pragma once

// Whether anything on this desktop can show a status item: a StatusNotifierWatcher with a host on
// the session bus, or an XEmbed tray manager on the X display. Needs GTK to be set up.
bool StatusAreaPresent();
