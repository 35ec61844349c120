/*
 * Bridges the kit's CoreFoundation-style preference calls to the installed preferences port.
 * CopyAppValue turns a stored PrefValue into the matching wrapper, and SetAppValue does the
 * reverse. None of the three methods passes the application ID on, so every ID reads and writes
 * the same port.
 */
#include "platform/CFPreferencesQVX.h"

#include <cmath>
#include <limits>

#include "platform/Ports.h"
#include "platform/PreferencesPort.h"
#include "platform/RuntimeException.h"

// Truncates toward zero, then clamps: 3.9 gives 3, -3.9 gives -3, 1e10 gives the int maximum and
// -1e10 the int minimum. NaN returns 0 early because every comparison with it is false and it
// would reach the cast.
int CFNumberQVX::integerValue() const {
  if (std::isnan(value_)) return 0;
  double truncated = std::trunc(value_);
  // The bounds are compared as doubles before any cast, because converting an out-of-range double
  // to int is undefined behaviour.
  if (truncated >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (truncated <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(truncated);
}

std::shared_ptr<CFStringQVX> NewCFStringQVX(const std::string& s) {
  return std::make_shared<CFStringQVX>(s);
}
std::shared_ptr<CFBooleanQVX> NewCFBooleanQVX(bool value) {
  return std::make_shared<CFBooleanQVX>(value);
}
// The int widens to the stored double, and a double holds every 32-bit int exactly, so
// integerValue gives the same number back.
std::shared_ptr<CFNumberQVX> NewCFNumberQVXInteger(int integerValue) {
  return std::make_shared<CFNumberQVX>(integerValue);
}

std::shared_ptr<CFStringQVX> CFPreferencesQVX::kCFPreferencesCurrentApplication() {
  return NewCFStringQVX("kCFPreferencesCurrentApplication");
}

std::shared_ptr<CFObjectQVX> CFPreferencesQVX::CopyAppValue(
    const std::shared_ptr<CFStringQVX>& Key, const std::shared_ptr<CFStringQVX>& ApplicationID) {
  NotNil(Key, "key");
  NotNil(ApplicationID, "application id");
  auto value = Ports::Preferences().CopyAppValue(Key->str());
  // A key holding nothing gives nil rather than a wrapper, so callers test for nil before casting.
  if (!value) return nullptr;
  switch (value->kind) {
    case PrefValue::Kind::Boolean:
      return std::make_shared<CFBooleanQVX>(value->boolean);
    case PrefValue::Kind::Number:
      return std::make_shared<CFNumberQVX>(value->number);
    case PrefValue::Kind::String:
      return std::make_shared<CFStringQVX>(value->text);
    case PrefValue::Kind::Other:
      break;
  }
  // Other falls out of the switch to an empty CFOtherQVX, which keeps a present but unusable value
  // apart from nil.
  return std::make_shared<CFOtherQVX>();
}

void CFPreferencesQVX::SetAppValue(const std::shared_ptr<CFStringQVX>& Key,
                                   const std::shared_ptr<CFObjectQVX>& value,
                                   const std::shared_ptr<CFStringQVX>& ApplicationID) {
  NotNil(Key, "key");
  NotNil(value, "value");
  NotNil(ApplicationID, "application id");
  PrefValue stored;
  // The three wrapper classes are unrelated, so at most one of these casts succeeds.
  if (auto b = std::dynamic_pointer_cast<CFBooleanQVX>(value)) {
    stored.kind = PrefValue::Kind::Boolean;
    stored.boolean = b->Value();
  } else if (auto n = std::dynamic_pointer_cast<CFNumberQVX>(value)) {
    stored.kind = PrefValue::Kind::Number;
    stored.number = n->doubleValue();
  } else if (auto s = std::dynamic_pointer_cast<CFStringQVX>(value)) {
    stored.kind = PrefValue::Kind::String;
    stored.text = s->str();
  } else {
    // A CFOtherQVX or any other wrapper cannot be written; it throws before the port is touched.
    throw NSExceptionQVX("a preference value must be a Boolean, a number or a string");
  }
  Ports::Preferences().SetAppValue(Key->str(), stored);
}

bool CFPreferencesQVX::AppSynchronize(const std::shared_ptr<CFStringQVX>& ApplicationID) {
  NotNil(ApplicationID, "application id");
  // The result is the port's own; the application ID is only checked.
  return Ports::Preferences().AppSynchronize();
}
