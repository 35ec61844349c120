/*
 * Checks that PanelText keeps text up to a character limit, cuts longer text only between whole
 * UTF-8 characters, and adds an ellipsis when it cuts. Invalid bytes turn into U+FFFD before
 * counting, and with no limit given, kPanelTextMaxCharacters applies.
 */
#include "platform/linux/PanelText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kEllipsis = "\u2026";

// What goes to the panel is cut after a number of characters, never inside one, and marked.
TEST(PanelText, CutsLongTextsOnCharacterBoundaries) {
  struct Case {
    const char* what;
    std::string text;
    // Counts characters, not bytes: "üüü" is six bytes, and with max 2 the four bytes of "üü"
    // stay.
    size_t max;
    std::string expected;
  } cases[] = {
      {"short text unchanged", "10.0.0.1", 8, "10.0.0.1"},
      {"empty text", "", 3, ""},
      {"ASCII cut", "abcdef", 4, "abcd" + kEllipsis},
      {"two-byte characters", "\u00fc\u00fc\u00fc", 2, "\u00fc\u00fc" + kEllipsis},
      {"exactly the limit of wide characters", "\u00fc\u00fc", 2, "\u00fc\u00fc"},
      {"four-byte characters", "\U0001F1E9\U0001F1EA x", 1, "\U0001F1E9" + kEllipsis},
      {"invalid bytes become U+FFFD first",
       "a\xff"
       "b",
       2, "a\uFFFD" + kEllipsis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PanelText(c.text, c.max), c.expected) << c.what;
  }
}

TEST(PanelText, AHugeTextLeavesAsAFewThousandCharacters) {
  // 32 MiB with no limit passed, so the default limit must bound the result.
  std::string huge(32 * 1024 * 1024, 'x');
  std::string sent = PanelText(huge);
  EXPECT_EQ(sent, std::string(kPanelTextMaxCharacters, 'x') + kEllipsis);
}

}  // namespace
