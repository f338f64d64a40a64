#include "power/untPwrLoader.h"

#include "comm/MainThreadQueue.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/LogFile.h"
#include "platform/Platform.h"

TPwrLoader::TPwrLoader() : Device(std::make_shared<TPwrDevice>()) {
  // Made before the loader, so they are destroyed after it (a run ending at exit logs).
  GetLogFile();
  GetMainThreadQueue();
  WorkThread = std::make_unique<TWorkThread>(TaskState, Device);
  WorkThread->OnDone = [this](TWorkThread* sender) { ThreadCompleted(sender); };
}

TPwrLoader::~TPwrLoader() { WorkThread.reset(); }

void TPwrLoader::Start(const TPwrWriteFlashTaskParamsRec& params) {
  GetLogger().Debug(Format("Start(FileName: %s)", params.FileName.c_str()));
  // The running task is freed when it ends: a second run waits for the page to see that.
  if (IsBusy()) throw Exception("Запись уже выполняется");
  if (!platform::FileExists(params.FileName)) throw Exception("Файл не найден, " + params.FileName);
  Task = std::make_unique<TPwrWriteFlashTask>(params, Device);
  WorkThread->Start(Task.get());
}

void TPwrLoader::Stop() {
  GetLogger().Debug("Stop");
  WorkThread->Stop();
}

void TPwrLoader::ThreadCompleted(TWorkThread*) {
  GetLogger().Debug("Completed");
  Task.reset();
  if (OnCompleted) OnCompleted(this);
}

TPwrLoader& GetPwrLoader() {
  static TPwrLoader instance;
  return instance;
}
