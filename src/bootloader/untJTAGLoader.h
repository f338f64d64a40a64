#pragma once
// The boot-loader write of the wizard: one object that owns the boot ROM's device, the task
// state, the work thread and the two images, and turns a parameters record into a run of
// TJTAGWriteMemTask (the boot ROM made sure of, erase, NBoot from block 0 with a read-back,
// EBoot from 0x8000, read back too with VerifyAll).
// Threads: as TWorkLoader (main thread; TaskState may be polled from any thread).

#include <cstdint>
#include <string>

#include "bootloader/DataBlock.h"
#include "bootloader/JTAGDevice.h"
#include "bootloader/JTAGWriteMemTask.h"
#include "comm/WorkThread.h"

struct TJTAGLoaderParamsRec {
  std::string NBootFileName;
  std::string EBootFileName;
  int32_t PortNumber = 0;
  int32_t BaudRate = 0;
  int32_t Timeout = 0;
  int32_t MaxRepeatCount = 0;
  int32_t DeviceID = 0;  // the terminal model, for the run's record only; 0 unknown
  // EBoot read back too (VerifyAll); NBoot always is.
  bool VerifyAll = true;
  int32_t WriteBaudRate = 0;  // write at this rate, the device switched to it and back; 0: at BaudRate
};

constexpr int32_t kJTAGPageSize = 512;

// The whole file; an empty file gives an empty string; a file that cannot be read raises
// the system's error.
std::string ReadFileToString(const std::string& fileName);

class TJTAGLoader : public TWorkLoader<TJTAGLoader, TJTAGDevice, TJTAGWriteMemTask> {
 public:
  TJTAGLoader() : TWorkLoader("TJTAGLoader") {}
  // Waits for a run that has not ended (it reads Blocks).
  ~TJTAGLoader() { EndWorkThread(); }

  // Reads both files and starts the run. Raises before anything is sent when a file is
  // missing ("Файл не найден, <path>") or outside its limits (ImageLimits.h), a run
  // recorded as failed, and while a run is busy.
  void Start(const TJTAGLoaderParamsRec& params);

 private:
  // Checks and reads the files into Blocks and Record.
  std::unique_ptr<TJTAGWriteMemTask> MakeTask(const TJTAGLoaderParamsRec& params);

  TDataBlocks Blocks;
};

// The program's one boot-loader loader, made on first use.
TJTAGLoader& GetJTAGLoader();
