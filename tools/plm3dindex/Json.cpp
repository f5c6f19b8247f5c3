/*
 * Builds JSON fragments with nlohmann's serializer and the tool's number formatter. A string that
 * needed repair leaves one pointer in the object, however many of its bytes were replaced, so List
 * is complete only after the record's last String call.
 */
#include "Json.h"

#include "TextFormat.h"

#include <nlohmann/json.hpp>

#include <cmath>

std::string JsonReplacements::String(std::string_view text, const std::string& pointer) {
  bool replaced = false;
  const std::string valid = ToValidUtf8(text, replaced);
  if (replaced) _Pointers.push_back(pointer);
  // The text is valid UTF-8 by now; replace is only the library's own guard.
  return nlohmann::json(valid).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonReplacements::List() const {
  return nlohmann::json(_Pointers).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonFloat(float value) {
  return std::isfinite(value) ? FormatFloat(value) : "\"" + FormatFloat(value) + "\"";
}

std::string JsonDouble(double value) {
  return std::isfinite(value) ? FormatDouble(value) : "\"" + FormatDouble(value) + "\"";
}
