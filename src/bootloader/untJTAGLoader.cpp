#include "bootloader/untJTAGLoader.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "platform/Platform.h"

std::string ReadFileToString(const std::string& fileName) { return platform::ReadWholeFile(fileName); }

namespace {

TDataBlockRec ImageRec(const std::string& fileName, int32_t address, bool verify) {
  TDataBlockRec rec;
  rec.FileName = fileName;
  rec.Address = address;
  rec.Verify = verify;
  rec.Data = ReadFileToString(fileName);
  return rec;
}

}  // namespace

void TJTAGLoader::Start(const TJTAGLoaderParamsRec& params) {
  GetLogger().Debug(Format("Start(NBoot: %s; EBoot: %s)", params.NBootFileName.c_str(),
                           params.EBootFileName.c_str()));
  CheckIdle();
  for (const std::string* file : {&params.NBootFileName, &params.EBootFileName})
    if (!platform::FileExists(*file)) throw Exception("Файл не найден, " + *file);

  Blocks.Clear();
  Blocks.Add(ImageRec(params.NBootFileName, kNBootAddress, true));
  Blocks.Add(ImageRec(params.EBootFileName, kEBootAddress, false));

  TJTAGWriteMemTaskParamsRec taskParams;
  taskParams.PortNumber = params.PortNumber;
  taskParams.BaudRate = params.BaudRate;
  taskParams.Timeout = params.Timeout;
  taskParams.MaxRepeatCount = params.MaxRepeatCount;
  taskParams.Erase = true;
  taskParams.PageSize = kJTAGPageSize;
  Run(std::make_unique<TJTAGWriteMemTask>(Blocks, Device, taskParams));
}

TJTAGLoader& GetJTAGLoader() {
  static TJTAGLoader instance;
  return instance;
}
