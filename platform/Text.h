#pragma once

#include <string>

// The framework's text functions over UTF-8 strings. Lengths and positions count Unicode code
// points, not bytes.
namespace Text {
// The bytes made valid UTF-8: each invalid sequence becomes U+FFFD; valid text is unchanged.
std::string DefineEncodingUTF8(const std::string& bytes);
// Number of code points.
int Len(const std::string& text);
// Number of UTF-16 units the text takes.
int LenUTF16(const std::string& text);
// length code points from the 1-based position start (to the end when length < 0).
std::string Mid(const std::string& text, int start, int length = -1);
// The code point of the first character; 0 for an empty text.
int Asc(const std::string& text);
// 1-based position of find in text searching from the 1-based start; 0 when absent.
int InStr(int start, const std::string& text, const std::string& find);
// The UTF-8 text of one code point.
std::string Chr(int codePoint);
// Without white space at either end.
std::string Trim(const std::string& text);
}  // namespace Text
