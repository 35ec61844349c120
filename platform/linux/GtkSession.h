#pragma once

// GTK is set up once per process, by whichever desktop facility needs it first.
// True when a display could be opened.
bool EnsureGtk();
