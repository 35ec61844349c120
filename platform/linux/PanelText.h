#pragma once

#include <cstddef>
#include <string>

// The most characters the program hands to the desktop in one text (the status item's label,
// label guide or title, a notification's body). A panel shows a few dozen; the session bus drops a
// connection whose message passes its size limit, and with it the whole program. The model keeps
// the full text.
inline constexpr std::size_t kPanelTextMaxCharacters = 2000;

// The text as the panel gets it: valid UTF-8, cut after the first maxCharacters characters (never
// inside one) and marked with an ellipsis when it was cut.
std::string PanelText(const std::string& text, std::size_t maxCharacters = kPanelTextMaxCharacters);
