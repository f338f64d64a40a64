/*
 * Both checks return an acceptable value untouched; otherwise they look the key up among the
 * settings, log the refused value and return that setting's default.
 */
#include "core/WaitBound.h"

#include "core/AppParams.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/untLogger.h"

namespace {

int32_t DefaultOf(const TParamKey* param, int32_t fallback) {
  if (param && param->MissingDefault) TryParseIniInteger(param->MissingDefault, fallback);
  return fallback;
}

TLogger& Logger() {
  static TLoggerHolder logger("TWaitBound");
  return logger.Get();
}

}  // namespace

int32_t AtLeastOneOrDefault(int32_t value, const char* key) {
  if (value >= 1) return value;
  // An unknown key gives DefaultOf a null param, so 1 comes back: a value of 0 becomes 1.
  const int32_t fallback = DefaultOf(FindAppParamKey(key), 1);
  Logger().Error(Format("%s = %d: меньше 1, используется %d", key, value, fallback));
  return fallback;
}

int32_t InRangeOrDefault(int32_t value, const char* key) {
  const TParamKey* param = FindAppParamKey(key);
  // An unknown key has no range to test, so its value passes unchecked, even a negative one.
  if (!param || param->InRange(value)) return value;
  const int32_t fallback = DefaultOf(param, value);
  Logger().Error(Format("%s = %d: вне допустимых пределов (%s), используется %d", key, value,
                        param->RangeText().c_str(), fallback));
  return fallback;
}
