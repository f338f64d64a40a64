#pragma once
// The boot-loader write of the wizard: one object that owns the boot ROM's device, the task
// state, the work thread and the two images, and turns a parameters record into a run of
// TJTAGWriteMemTask (erase, NBoot from block 0 with a read-back, EBoot from 0x8000).
// Threads: every operation and OnCompleted on the main (GUI) thread; the run writes only
// TaskState (which the page may poll from any thread) and the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bootloader/DataBlock.h"
#include "bootloader/JTAGDevice.h"
#include "bootloader/JTAGWriteMemTask.h"
#include "comm/TaskState.h"
#include "comm/WorkThread.h"
#include "core/untLogger.h"

struct TJTAGLoaderParamsRec {
  std::string NBootFileName;
  std::string EBootFileName;
  int32_t PortNumber = 0;
  int32_t BaudRate = 0;
  int32_t Timeout = 0;
  int32_t MaxRepeatCount = 0;
};

constexpr int32_t kNBootAddress = 0;
constexpr int32_t kEBootAddress = 0x8000;
constexpr int32_t kJTAGPageSize = 512;

// The whole file; an empty file gives an empty string; a file that cannot be read raises
// the system's error.
std::string ReadFileToString(const std::string& fileName);

class TJTAGLoader {
 public:
  using TCompletedEvent = std::function<void(TJTAGLoader* sender)>;

  TJTAGLoader();
  // Waits for a run that has not ended.
  ~TJTAGLoader();
  TJTAGLoader(const TJTAGLoader&) = delete;
  TJTAGLoader& operator=(const TJTAGLoader&) = delete;

  // Reads both files and starts the run. Raises "Файл не найден, <path>" before anything
  // is sent when a file is missing. Not while IsBusy.
  void Start(const TJTAGLoaderParamsRec& params);
  // Stops a running write and waits for its end (OnCompleted has been raised on return).
  void Stop();
  bool IsBusy() const { return WorkThread->GetBusy(); }

  TTaskState TaskState;
  TCompletedEvent OnCompleted;

 private:
  void ThreadCompleted(TWorkThread* sender);
  TLogger& GetLogger() { return Logger.Get(); }

  TLoggerHolder Logger{"TJTAGLoader"};
  TDataBlocks Blocks;
  TJTAGDevicePtr Device;
  std::unique_ptr<TJTAGWriteMemTask> Task;
  std::unique_ptr<TWorkThread> WorkThread;  // last: it goes first, while the rest still stands
};

// The program's one boot-loader loader, made on first use.
TJTAGLoader& GetJTAGLoader();
