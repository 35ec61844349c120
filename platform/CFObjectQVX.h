#pragma once

#include <memory>
#include <string>

// Base of the kit's CoreFoundation wrappers.
class CFObjectQVX {
 public:
  virtual ~CFObjectQVX() = default;
};

class CFStringQVX : public CFObjectQVX {
 public:
  explicit CFStringQVX(std::string text) : str_(std::move(text)) {}
  const std::string& str() const { return str_; }

 private:
  std::string str_;
};

class CFBooleanQVX : public CFObjectQVX {
 public:
  explicit CFBooleanQVX(bool value) : value_(value) {}
  bool Value() const { return value_; }

 private:
  bool value_;
};

class CFNumberQVX : public CFObjectQVX {
 public:
  explicit CFNumberQVX(double value) : value_(value) {}
  // The value as a 32-bit integer: the fraction dropped, saturated at the 32-bit bounds.
  int integerValue() const;
  double doubleValue() const { return value_; }

 private:
  double value_;
};

// A stored value of a kind that is none of the above (a list, a dictionary, null).
class CFOtherQVX : public CFObjectQVX {};

// The kit's constructors.
std::shared_ptr<CFStringQVX> NewCFStringQVX(const std::string& s);
std::shared_ptr<CFBooleanQVX> NewCFBooleanQVX(bool value);
std::shared_ptr<CFNumberQVX> NewCFNumberQVXInteger(int integerValue);
