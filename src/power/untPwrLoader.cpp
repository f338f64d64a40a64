#include "power/untPwrLoader.h"

#include "bootloader/ImageLimits.h"
#include "core/Exceptions.h"
#include "core/Format.h"

void TPwrLoader::Start(const TPwrWriteFlashTaskParamsRec& params) {
  GetLogger().Debug(Format("Start(FileName: %s)", params.FileName.c_str()));
  CheckIdle();
  StartRun(BeginRunRecord("power", params.DeviceID, params.PortNumber, params.BaudRate), [&] {
    CheckImageFile(TImageKind::Power, params.FileName);
    // The image is small; the task reads it again on its thread, where a read error ends
    // the run as the task has always ended it.
    Record.Files.push_back(DescribeRunFile(params.FileName, params.Verify));
    return std::make_unique<TPwrWriteFlashTask>(params, Device);
  });
}

TPwrLoader& GetPwrLoader() {
  static TPwrLoader instance;
  return instance;
}
