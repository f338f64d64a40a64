#pragma once
// The power-board write of the wizard: one object that owns the board's device, the task
// state and the work thread, and runs TPwrWriteFlashTask on it. The task reads its one file
// itself, on the work thread.
// Threads: as TWorkLoader (main thread; TaskState may be polled from any thread).

#include "comm/WorkThread.h"
#include "power/PwrDevice.h"
#include "power/PwrWriteFlashTask.h"

class TPwrLoader : public TWorkLoader<TPwrLoader, TPwrDevice, TPwrWriteFlashTask> {
 public:
  TPwrLoader() : TWorkLoader("TPwrLoader") {}

  // Starts the run. Raises before anything is sent when the file is missing ("Файл не
  // найден, <path>") or outside the board's limit (ImageLimits.h), a run recorded as
  // failed, and while a run is busy.
  void Start(const TPwrWriteFlashTaskParamsRec& params);
};

// The program's one power-board loader, made on first use.
TPwrLoader& GetPwrLoader();
