#include "core/WaitBound.h"

#include "core/AppParams.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/untLogger.h"

int32_t AtLeastOneOrDefault(int32_t value, const char* key) {
  if (value >= 1) return value;
  const TParamKey* param = FindAppParamKey(key);
  int32_t fallback = 1;
  if (param && param->MissingDefault) TryParseIniInteger(param->MissingDefault, fallback);
  static TLoggerHolder logger("TWaitBound");
  logger.Get().Error(Format("%s = %d: меньше 1, используется %d", key, value, fallback));
  return fallback;
}
