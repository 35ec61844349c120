#include "platform/linux/PanelText.h"

#include <glib.h>

std::string PanelText(const std::string& text, std::size_t maxCharacters) {
  std::string valid = text;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    valid = repaired;
    g_free(repaired);
  }
  // Walks at most maxCharacters characters: a text of many megabytes costs no more than a short
  // one.
  const char* begin = valid.data();
  const char* end = begin + valid.size();
  const char* at = begin;
  for (std::size_t counted = 0; counted < maxCharacters && at < end; ++counted) {
    at = g_utf8_next_char(at);
  }
  if (at >= end) return valid;
  return valid.substr(0, static_cast<std::size_t>(at - begin)) + "\u2026";
}
