#pragma once
// The boot-loader write as a work item: set up the line, make sure of the device, erase
// flash blocks 0 to 10, write
// every image block by block from its address on, read back the images that ask for it,
// and report steps, phase texts and the outcome through the task state.
// Threads: Run runs on the work thread; the device's Cancel may come from another thread.
// The blocks are borrowed and must not change while the task runs.

#include <cstdint>

#include "bootloader/DataBlock.h"
#include "bootloader/LoadDeviceIntf.h"
#include "comm/WorkThread.h"
#include "core/untLogger.h"

struct TJTAGWriteMemTaskParamsRec {
  int32_t PortNumber = 0;
  int32_t BaudRate = 0;
  int32_t Timeout = 0;         // answer time-out, ms
  int32_t MaxRepeatCount = 0;  // attempts per command
  bool Erase = false;          // erase blocks 0 to 10 before writing
  int32_t PageSize = 0;        // rounding unit of the block counts
  // Asked before the first erase or write; raises when the device is not the one the
  // images are for (RequireBootRom). nullptr: not asked.
  void (*CheckDevice)(ILoadDevice& device) = nullptr;
  int32_t WriteBaudRate = 0;   // write at this rate (TWriteSpeed); 0: at BaudRate
};

// The phase text while the device is asked what it is.
constexpr const char* kCheckDeviceText = "Проверка устройства";

// The erase commands of a run: block numbers 0 to kEraseBlockCount - 1.
constexpr int32_t kEraseBlockCount = 11;

// The line set-up of a write run, in the order the devices expect it: time-out, page size,
// repeat count, port, rate.
void ConfigureLoadDevice(ILoadDevice& device, int32_t timeout, int32_t pageSize, int32_t maxRepeatCount,
                         int32_t portNumber, int32_t baudRate);

// The file-name part of a path, without its folders (either separator).
std::string FileNamePart(const std::string& path);

// The image's count blocks from its byte address on, one step each: written, or read back
// and compared ("Проверка данных не прошла" at the first block that differs). The block
// size is asked anew for every block, so the numbering follows the device.
void WriteImageBlocks(ILoadDevice& device, TTaskState& taskState, const std::string& data, int32_t address,
                      int32_t count);
void VerifyImageBlocks(ILoadDevice& device, TTaskState& taskState, const std::string& data, int32_t address,
                       int32_t count);

// A write at a faster line than the device's own: after the connection check the device is
// told the new rate (WriteBaudRate) and the line follows; at the end of the run, however it
// ends, the device is switched back to the rate it had, as long as it still answers. A rate
// of 0, or the line's own, changes nothing. Runs on the work thread with the task.
class TWriteSpeed {
 public:
  TWriteSpeed(ILoadDevice& device, TLogger& logger, int32_t writeBaudRate)
      : Device(device), Logger(logger), Rate(writeBaudRate) {}
  // Raises "Скорость %d не поддерживается" for a rate the device does not have.
  void CheckRate() const;
  // Raises whatever the check or the switch raise. deviceChecked: the device has just
  // answered at its own rate (the kind check), else its connection is checked first.
  void SwitchUp(TTaskState& taskState, bool deviceChecked);
  // Never raises: a device that does not take its rate back is an error line in the log.
  // After a failure or a stop one attempt is made, not the run's repeat count.
  void SwitchBack(bool runSucceeded);

 private:
  ILoadDevice& Device;
  TLogger& Logger;
  int32_t Rate;
  int32_t Original = 0;
  bool Switched = false;
};

// What the two write tasks share: the outermost handler, with the write rate checked before
// body sends anything, the line switched back afterwards, and the line closed at the end.
class TWriteTask : public TWorkItem {
 protected:
  void RunWrite(TTaskState& taskState, TLogger& logger, ILoadDevice& device, int32_t writeBaudRate,
                const std::function<void(TWriteSpeed& speed)>& body);
};

class TJTAGWriteMemTask : public TWriteTask {
 public:
  TJTAGWriteMemTask(const TDataBlocks& blocks, ILoadDevicePtr device,
                    const TJTAGWriteMemTaskParamsRec& params);
  ~TJTAGWriteMemTask() override = default;

  // Ends with one Finish: "Запись выполнена успешно", or the error's message; the line is
  // closed in every case.
  void Run(TTaskState& taskState) override;
  // Erase commands, blocks written and blocks verified, at the device's current page size.
  int32_t GetTotalSteps() const;

 private:
  void WriteImages(TTaskState& taskState, TWriteSpeed& speed);
  TLogger& GetLogger() { return Logger.Get(); }

  TLoggerHolder Logger{"TJTAGWriteMemTask"};
  const TDataBlocks& Blocks;
  TJTAGWriteMemTaskParamsRec Params;
  ILoadDevicePtr Device;
};
