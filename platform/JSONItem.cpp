/*
 * Wraps nlohmann::json behind a pimpl. The constructor parses the text once, and Value reads one
 * member of the top-level object as a type tag plus a string.
 */
#include "platform/JSONItem.h"

#include <nlohmann/json.hpp>

#include "platform/RuntimeException.h"
#include "platform/Text.h"

struct JSONItem::Impl {
  nlohmann::json json = nlohmann::json::object();
};

JSONItem::JSONItem() : impl_(std::make_unique<Impl>()) {}

JSONItem::JSONItem(const std::string& text) : impl_(std::make_unique<Impl>()) {
  // Blank or whitespace-only text keeps the default empty object, so Value then returns nil for
  // every name.
  if (Text::Trim(text).empty()) return;
  try {
    impl_->json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // Parser errors are rethrown as JSONException, so callers catch only the framework's own
    // family.
    throw JSONException(error.what());
  }
  // A bare scalar such as 42 is rejected here; an array passes, but Value throws on it.
  if (!impl_->json.is_object() && !impl_->json.is_array()) {
    throw JSONException("JSON text is neither an object nor an array");
  }
}

JSONItem::~JSONItem() = default;
JSONItem::JSONItem(JSONItem&&) noexcept = default;
JSONItem& JSONItem::operator=(JSONItem&&) noexcept = default;

JSONValue JSONItem::Value(const std::string& name) const {
  const auto& json = impl_->json;
  if (!json.is_object()) throw JSONException("member \"" + name + "\" read on a JSON array");
  auto it = json.find(name);
  if (it == json.end()) return JSONValue();
  const auto& v = *it;
  // Keep bytes the parser let through intact but show them as valid text.
  auto dump = [&] { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      // A string returns its contents unquoted, while every other type returns compact JSON text
      // such as true, 3.5 or {"a":1}.
      return JSONValue(JSONValue::Type::String, Text::DefineEncodingUTF8(v.get<std::string>()));
    case nlohmann::json::value_t::boolean:
      return JSONValue(JSONValue::Type::Boolean, dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return JSONValue(JSONValue::Type::Number, dump());
    case nlohmann::json::value_t::object:
      return JSONValue(JSONValue::Type::Object, dump());
    case nlohmann::json::value_t::array:
      return JSONValue(JSONValue::Type::Array, dump());
    // JSON null reads as nil, the same as a missing member.
    default:
      return JSONValue();
  }
}
