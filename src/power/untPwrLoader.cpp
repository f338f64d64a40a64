#include "power/untPwrLoader.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "platform/Platform.h"

void TPwrLoader::Start(const TPwrWriteFlashTaskParamsRec& params) {
  GetLogger().Debug(Format("Start(FileName: %s)", params.FileName.c_str()));
  CheckIdle();
  if (!platform::FileExists(params.FileName)) throw Exception("Файл не найден, " + params.FileName);
  Run(std::make_unique<TPwrWriteFlashTask>(params, Device));
}

TPwrLoader& GetPwrLoader() {
  static TPwrLoader instance;
  return instance;
}
