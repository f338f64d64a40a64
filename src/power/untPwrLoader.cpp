#include "power/untPwrLoader.h"

#include "bootloader/ImageLimits.h"
#include "core/Exceptions.h"
#include "core/Format.h"

void TPwrLoader::Start(const TPwrWriteFlashTaskParamsRec& params) {
  GetLogger().Debug(Format("Start(FileName: %s)", params.FileName.c_str()));
  CheckIdle();
  CheckImageFile(TImageKind::Power, params.FileName);
  Run(std::make_unique<TPwrWriteFlashTask>(params, Device));
}

TPwrLoader& GetPwrLoader() {
  static TPwrLoader instance;
  return instance;
}
