#pragma once

#include <string>

#include "platform/Introspection.h"
#include "platform/RuntimeException.h"

namespace Util {

// The full name of the object's class; NilObjectException for a nil object.
template <typename T>
std::string GetObjectClassNameQVX(const T* o) {
  auto type = Introspection::GetType(o);
  if (!type) throw NilObjectException("nil object has no class");
  return type->FullName();
}

}  // namespace Util
