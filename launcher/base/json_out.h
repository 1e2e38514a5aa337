// The JSON forms of back-end values as the page receives them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"

namespace tolvaren {

// A fraction in the shortest form that reads back to the same value ("1", not "1.0").
Json jsonNumber(double value);
inline Json toJson(const std::string& text) {
  return Json(sanitizeUtf8(text));
}
inline Json toJson(double value) {
  return jsonNumber(value);
}
inline Json toJson(int64_t value) {
  return Json(value);
}
inline Json toJson(bool value) {
  return Json(value);
}

// A list is an array, never null, also when it is empty.
template <class T>
Json toJson(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(toJson(item));
  return out;
}

// Serialises a value for the page or the driver: compact, invalid UTF-8 replaced.
std::string dumpJson(const Json& value);

}  // namespace tolvaren
