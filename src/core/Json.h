#pragma once
// JSON text for vorlink-cli's JSON Lines and its journal listing: strings escaped (UTF-8
// kept as it is, a broken sequence as U+FFFD, control characters as \uXXXX), numbers in
// the C locale's notation whatever the process's locale, one object on one line.

#include <cstdint>
#include <string>
#include <vector>

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& utf8);
// The shortest text that reads back as the same double; null for NaN and the infinities.
std::string JsonNumber(double value);
// Items that are JSON already, as an array.
std::string JsonArray(const std::vector<std::string>& items);

class TJsonObject {
 public:
  TJsonObject& AddString(const std::string& key, const std::string& value);
  TJsonObject& AddInt(const std::string& key, int64_t value);
  TJsonObject& AddNumber(const std::string& key, double value);
  TJsonObject& AddBool(const std::string& key, bool value);
  TJsonObject& AddNull(const std::string& key);
  // value is JSON already (an object, an array).
  TJsonObject& AddRaw(const std::string& key, const std::string& value);
  std::string Text() const { return "{" + Members + "}"; }

 private:
  std::string Members;
};
