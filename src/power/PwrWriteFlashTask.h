#pragma once
// The power-board write as a work item: set up the line (the frame counter goes on from the
// previous run), read the image file, make sure the device is not the boot ROM, write the
// image block by block from block 0, without an erase, and read it back (Verify).
// Threads: Run runs on the work thread, the file is read there too; the device's Cancel may
// come from another thread.

#include <cstdint>
#include <string>

#include "bootloader/JTAGWriteMemTask.h"
#include "bootloader/LoadDeviceIntf.h"
#include "comm/WorkThread.h"
#include "core/untLogger.h"

struct TPwrWriteFlashTaskParamsRec {
  std::string FileName;
  int32_t PortNumber = 0;
  int32_t BaudRate = 0;
  int32_t Timeout = 0;         // answer time-out, ms
  int32_t MaxRepeatCount = 0;  // attempts per command
  int32_t PageSize = 0;        // rounding unit of the block count; the page passes 256
  int32_t DeviceID = 0;        // the terminal model, for the run's record only; 0 unknown
  bool Verify = true;          // read every written block back and compare (VerifyAll)
  int32_t WriteBaudRate = 0;   // write at this rate (TWriteSpeed); 0: at BaudRate
};

constexpr int32_t kPwrPageSize = 256;

class TPwrWriteFlashTask : public TWriteTask {
 public:
  TPwrWriteFlashTask(const TPwrWriteFlashTaskParamsRec& params, ILoadDevicePtr device);
  ~TPwrWriteFlashTask() override = default;

  // Ends with one Finish: "Запись выполнена успешно", or the error's message; the line is
  // closed in every case.
  void Run(TTaskState& taskState) override;

 private:
  void WriteFlash(TTaskState& taskState, TWriteSpeed& speed);
  TLogger& GetLogger() { return Logger.Get(); }

  TLoggerHolder Logger{"TPwrWriteFlashTask"};
  TPwrWriteFlashTaskParamsRec Params;
  ILoadDevicePtr Device;
};
