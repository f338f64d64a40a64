/*
 * Prepares a boot-loader write and starts it on the work thread. Start begins a run record and
 * hands StartRun a callback; MakeTask, called from it, loads both files into Blocks, describes
 * them in Record and fills in the task's parameters. The task refers to Blocks without copying it,
 * so Blocks may be refilled only while no run is going.
 */
#include "bootloader/untJTAGLoader.h"

#include "bootloader/DeviceKind.h"
#include "bootloader/ImageLimits.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "platform/Platform.h"

std::string ReadFileToString(const std::string& fileName) { return platform::ReadWholeFile(fileName); }

namespace {

TDataBlockRec ImageRec(TImageKind kind, const std::string& fileName, bool verify) {
  TDataBlockRec rec;
  rec.FileName = fileName;
  rec.Address = static_cast<int32_t>(ImageLimit(kind).Address);
  rec.Verify = verify;
  rec.Data = ReadFileToString(fileName);
  // The file may have changed since it was looked at.
  CheckImageSize(kind, fileName, rec.Data.size());
  return rec;
}

}  // namespace

void TJTAGLoader::Start(const TJTAGLoaderParamsRec& params) {
  GetLogger().Debug(Format("Start(NBoot: %s; EBoot: %s)", params.NBootFileName.c_str(),
                           params.EBootFileName.c_str()));
  // Comes before BeginRunRecord, so a start refused as busy begins no record.
  CheckIdle();
  // The files are read inside the callback, after the record has begun, so a bad file is recorded
  // as a failed run.
  StartRun(BeginRunRecord("bootloader", params.DeviceID, params.PortNumber, params.BaudRate),
           [&] { return MakeTask(params); });
}

std::unique_ptr<TJTAGWriteMemTask> TJTAGLoader::MakeTask(const TJTAGLoaderParamsRec& params) {
  // Both files are judged by their size before either is read.
  CheckImageFile(TImageKind::NBoot, params.NBootFileName);
  CheckImageFile(TImageKind::EBoot, params.EBootFileName);

  // Without this the images of the previous run would be written again.
  Blocks.Clear();
  Blocks.Add(ImageRec(TImageKind::NBoot, params.NBootFileName, true));
  Blocks.Add(ImageRec(TImageKind::EBoot, params.EBootFileName, params.VerifyAll));
  for (int32_t i = 0; i < Blocks.Count(); ++i) {
    const TDataBlockRec& rec = Blocks.Items(i).Rec;
    Record.Files.push_back(DescribeRunFile(rec.FileName, rec.Data, rec.Verify));
  }

  TJTAGWriteMemTaskParamsRec taskParams;
  taskParams.PortNumber = params.PortNumber;
  taskParams.BaudRate = params.BaudRate;
  taskParams.Timeout = params.Timeout;
  taskParams.MaxRepeatCount = params.MaxRepeatCount;
  taskParams.Erase = true;
  taskParams.PageSize = kJTAGPageSize;
  taskParams.CheckDevice = RequireBootRom;
  taskParams.WriteBaudRate = params.WriteBaudRate;
  return std::make_unique<TJTAGWriteMemTask>(Blocks, Device, taskParams);
}

TJTAGLoader& GetJTAGLoader() {
  static TJTAGLoader instance;
  return instance;
}
