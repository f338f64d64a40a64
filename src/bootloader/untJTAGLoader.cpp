#include "bootloader/untJTAGLoader.h"

#include "comm/MainThreadQueue.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/LogFile.h"
#include "platform/Platform.h"

std::string ReadFileToString(const std::string& fileName) { return platform::ReadWholeFile(fileName); }

TJTAGLoader::TJTAGLoader() : Device(std::make_shared<TJTAGDevice>()) {
  // Made before the loader, so they are destroyed after it (a run ending at exit logs).
  GetLogFile();
  GetMainThreadQueue();
  WorkThread = std::make_unique<TWorkThread>(TaskState, Device);
  WorkThread->OnDone = [this](TWorkThread* sender) { ThreadCompleted(sender); };
}

TJTAGLoader::~TJTAGLoader() { WorkThread.reset(); }

void TJTAGLoader::Start(const TJTAGLoaderParamsRec& params) {
  GetLogger().Debug(Format("Start(NBoot: %s; EBoot: %s)", params.NBootFileName.c_str(),
                           params.EBootFileName.c_str()));
  // The running task reads Blocks: a second run waits for the page to see the first end.
  if (IsBusy()) throw Exception("Запись уже выполняется");
  for (const std::string* file : {&params.NBootFileName, &params.EBootFileName})
    if (!platform::FileExists(*file)) throw Exception("Файл не найден, " + *file);

  Blocks.Clear();
  TDataBlockRec nboot;
  nboot.FileName = params.NBootFileName;
  nboot.Address = kNBootAddress;
  nboot.Verify = true;
  nboot.Data = ReadFileToString(params.NBootFileName);
  Blocks.Add(nboot);
  TDataBlockRec eboot;
  eboot.FileName = params.EBootFileName;
  eboot.Address = kEBootAddress;
  eboot.Verify = false;
  eboot.Data = ReadFileToString(params.EBootFileName);
  Blocks.Add(eboot);

  TJTAGWriteMemTaskParamsRec taskParams;
  taskParams.PortNumber = params.PortNumber;
  taskParams.BaudRate = params.BaudRate;
  taskParams.Timeout = params.Timeout;
  taskParams.MaxRepeatCount = params.MaxRepeatCount;
  taskParams.Erase = true;
  taskParams.PageSize = kJTAGPageSize;
  Task = std::make_unique<TJTAGWriteMemTask>(Blocks, Device, taskParams);
  WorkThread->Start(Task.get());
}

void TJTAGLoader::Stop() {
  GetLogger().Debug("Stop");
  WorkThread->Stop();
}

void TJTAGLoader::ThreadCompleted(TWorkThread*) {
  GetLogger().Debug("Completed");
  Task.reset();
  if (OnCompleted) OnCompleted(this);
}

TJTAGLoader& GetJTAGLoader() {
  static TJTAGLoader instance;
  return instance;
}
