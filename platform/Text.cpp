/*
 * Implements the text functions by decoding UTF-8 to code points, working on those and encoding
 * back. Each bad byte becomes U+FFFD, so every result is valid UTF-8. Positions count code points
 * from 1, and LenUTF16 counts two units above U+FFFF.
 */
#include "platform/Text.h"

#include <vector>

namespace {

// Decodes one UTF-8 sequence at i; returns its length, or 0 when it is not valid UTF-8.
size_t DecodeOne(const std::string& s, size_t i, char32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t n = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is invalid; a lone 0xE2 as the last byte becomes
  // U+FFFD.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates; C0 80 builds 0, below the
  // two-byte minimum 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::vector<char32_t> Decode(const std::string& s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    size_t n = DecodeOne(s, i, cp);
    if (n == 0) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so the following bytes are retried as starts; C3 28 gives U+FFFD
      // then '('.
      i += 1;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Values reaching here never exceed U+10FFFF, since Decode rejects them and Chr replaces them,
    // so four bytes suffice.
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Encode(const std::vector<char32_t>& cps, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) Append(out, cps[i]);
  return out;
}

bool IsSpace(char32_t cp) {
  return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f' ||
         cp == 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0x3000 ||
         (cp >= 0x2000 && cp <= 0x200A);
}

}  // namespace

namespace Text {

std::string DefineEncodingUTF8(const std::string& bytes) {
  auto cps = Decode(bytes);
  return Encode(cps, 0, cps.size());
}

int Len(const std::string& text) {
  return static_cast<int>(Decode(text).size());
}

int LenUTF16(const std::string& text) {
  int units = 0;
  for (char32_t cp : Decode(text)) units += cp >= 0x10000 ? 2 : 1;
  return units;
}

std::string Mid(const std::string& text, int start, int length) {
  auto cps = Decode(text);
  if (start < 1) start = 1;
  // A start below 1 counts as 1, and a negative length takes the rest. Mid("abcde", 2, 3) gives
  // from 1 and to min(5, 4), so "bcd".
  size_t from = static_cast<size_t>(start - 1);
  if (from >= cps.size()) return "";
  size_t to = length < 0 ? cps.size() : std::min(cps.size(), from + static_cast<size_t>(length));
  return Encode(cps, from, to);
}

int Asc(const std::string& text) {
  auto cps = Decode(text);
  return cps.empty() ? 0 : static_cast<int>(cps.front());
}

int InStr(int start, const std::string& text, const std::string& find) {
  auto hay = Decode(text);
  auto needle = Decode(find);
  if (start < 1) start = 1;
  // An empty needle returns 0, the same as no match. InStr(2, "abab", "ab") fails at i 1 and
  // matches at i 2, returning 3.
  if (needle.empty()) return 0;
  for (size_t i = static_cast<size_t>(start - 1); i + needle.size() <= hay.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < needle.size() && match; ++k) match = hay[i + k] == needle[k];
    if (match) return static_cast<int>(i + 1);
  }
  return 0;
}

std::string Chr(int codePoint) {
  std::string out;
  // Negative values, values past U+10FFFF and surrogates become U+FFFD instead of invalid UTF-8.
  if (codePoint < 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    codePoint = 0xFFFD;
  }
  Append(out, static_cast<char32_t>(codePoint));
  return out;
}

std::string Trim(const std::string& text) {
  auto cps = Decode(text);
  // IsSpace also covers the no-break, ideographic, line and paragraph separators and U+2000 to
  // U+200A, so such spaces at either end are removed too.
  size_t from = 0, to = cps.size();
  while (from < to && IsSpace(cps[from])) ++from;
  while (to > from && IsSpace(cps[to - 1])) --to;
  return Encode(cps, from, to);
}

}  // namespace Text
