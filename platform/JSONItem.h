#pragma once

#include <memory>
#include <string>

// One value read from JSON.
class JSONValue {
 public:
  enum class Type { Nil, Boolean, Number, String, Object, Array };
  JSONValue() = default;
  JSONValue(Type type, std::string text) : type_(type), text_(std::move(text)) {}

  Type type() const { return type_; }
  bool IsString() const { return type_ == Type::String; }
  // The value as text: a string as it is, anything else as its JSON text, nil as "".
  const std::string& StringValue() const { return text_; }

 private:
  Type type_ = Type::Nil;
  std::string text_;
};

// The framework's JSON reader: a JSON object or array made from text.
class JSONItem {
 public:
  // An empty object.
  JSONItem();
  // Parses text; JSONException when it is not a JSON object or array. A blank text reads as an
  // empty object.
  explicit JSONItem(const std::string& text);
  ~JSONItem();
  JSONItem(JSONItem&&) noexcept;
  JSONItem& operator=(JSONItem&&) noexcept;

  // The member of that name; nil when the object has none. JSONException on an array.
  JSONValue Value(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
