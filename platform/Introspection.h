#pragma once

#include <memory>
#include <string>
#include <typeinfo>

// The framework's run-time type information.
namespace Introspection {

// The readable (demangled) full name of a C++ type.
std::string FullNameOf(const std::type_info& type);

class TypeInfo {
 public:
  explicit TypeInfo(const std::type_info& type) : fullName_(FullNameOf(type)) {}
  const std::string& FullName() const { return fullName_; }

 private:
  std::string fullName_;
};

// The type of the object's own (most derived) class; nil for a nil object.
template <typename T>
std::shared_ptr<TypeInfo> GetType(const T* object) {
  if (object == nullptr) return nullptr;
  return std::make_shared<TypeInfo>(typeid(*object));
}

template <typename T>
std::string ClassNameOf(const T& object) {
  return FullNameOf(typeid(object));
}

}  // namespace Introspection
