#include "power/PwrWriteFlashTask.h"

#include "bootloader/DeviceKind.h"
#include "bootloader/ImageLimits.h"
#include "bootloader/untJTAGLoader.h"  // ReadFileToString

TPwrWriteFlashTask::TPwrWriteFlashTask(const TPwrWriteFlashTaskParamsRec& params, ILoadDevicePtr device)
    : Params(params), Device(std::move(device)) {}

void TPwrWriteFlashTask::Run(TTaskState& taskState) {
  RunWrite(taskState, GetLogger(), *Device, Params.WriteBaudRate,
           [&](TWriteSpeed& speed) { WriteFlash(taskState, speed); });
}

void TPwrWriteFlashTask::WriteFlash(TTaskState& taskState, TWriteSpeed& speed) {
  ConfigureLoadDevice(*Device, Params.Timeout, Params.PageSize, Params.MaxRepeatCount, Params.PortNumber,
                      Params.BaudRate);
  // No ResetCounters: the board sees the frame numbers go on from the previous run.

  const std::string data = ReadFileToString(Params.FileName);
  // The loader looked at the file's size; what was read is what counts.
  CheckImageSize(TImageKind::Power, Params.FileName, data.size());
  const int64_t blockSize = Device->GetBlockSize();
  const int64_t pageSize = Device->GetPageSize();
  int32_t count = 0;
  // A zero size would divide by zero; a page smaller than a block gives no blocks, as the
  // device's own block count does.
  if (blockSize > 0 && pageSize > 0)
    count = static_cast<int32_t>((static_cast<int64_t>(data.size()) + pageSize - 1) / pageSize *
                                 (pageSize / blockSize));

  taskState.Start(Params.Verify ? 2 * count : count);
  taskState.SetMessage(kCheckDeviceText);
  RequirePowerBoard(*Device);
  speed.SwitchUp(taskState, true);
  const std::string name = FileNamePart(Params.FileName);
  taskState.SetMessage("Запись файла " + name);
  WriteImageBlocks(*Device, taskState, data, 0, count);
  if (!Params.Verify) return;
  taskState.SetMessage("Проверка файла " + name);
  VerifyImageBlocks(*Device, taskState, data, 0, count);
}
