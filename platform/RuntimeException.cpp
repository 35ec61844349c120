/*
 * Builds exceptions that carry the stack where they were made. Each constructor captures up to 64
 * frames with backtrace, turns them into symbol lines and demangles the function names.
 */
#include "platform/RuntimeException.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace {

// Frames of the current call stack, innermost first, without this helper's own frames.
std::vector<std::string> CaptureStack() {
  void* frames[64];
  int count = backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), std::free);
  std::vector<std::string> lines;
  // When the symbol texts cannot be made, the stack is an empty list, not nil.
  if (!symbols) return lines;
  for (int i = 2; i < count; ++i) {
    std::string line = symbols.get()[i];
    // "binary(mangled+0x12) [0x...]": demangle the function name where there is one.
    auto open = line.find('(');
    auto plus = line.find('+', open == std::string::npos ? 0 : open);
    // Needs a '(' and a later '+' with at least one character between them; a line like "bin(+0x5)
    // [...]" keeps its full text.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      std::string mangled = line.substr(open + 1, plus - open - 1);
      int status = 0;
      std::unique_ptr<char, decltype(&std::free)> name(
          abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
      // A name that does not demangle, such as a C symbol, is kept as the raw text without the
      // binary and offset.
      if (status == 0 && name)
        line = name.get();
      else
        line = mangled;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

RuntimeException::RuntimeException() : stack_(CaptureStack()) {}

RuntimeException::RuntimeException(std::string message)
    : message_(std::move(message)), stack_(CaptureStack()) {}
