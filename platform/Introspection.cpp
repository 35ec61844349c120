/*
 * Demangles a type_info into a readable name, falling back to the raw name; the demangled buffer
 * is released with std::free.
 */
#include "platform/Introspection.h"

#include <cxxabi.h>

#include <cstdlib>

namespace Introspection {

std::string FullNameOf(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
  return type.name();
}

}  // namespace Introspection
