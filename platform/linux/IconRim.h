#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

// Puts a light rim behind a dark one-colour drawing, so that it reads on a dark panel as well as
// on a light one: a panel's colour is the desktop theme's and unknown to the program. Opaque
// pixels of the drawing stay as they are; the rim shows where the drawing is transparent, or
// partly so, within two pixels of it. Needs a picture with an alpha channel.
void AddLightRim(GdkPixbuf* picture);
