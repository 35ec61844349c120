#pragma once

#include <memory>

#include "platform/Picture.h"

// The status icon's pictures from the bundle's Resources folder, each read once and kept; nil
// while the file cannot be read.
std::shared_ptr<Picture> MenuImage2();
std::shared_ptr<Picture> MenuMask2();
std::shared_ptr<Picture> MenuGray2();
