// vorlink-cli image: the check every load makes of its image files before anything reaches
// the terminal, run alone. NK.bin gets the whole check of the Windows CE load (header,
// records, checksums, end record, the stamp's place); NBoot.bin, EBoot.nb0 and QvPwr.bin
// that of the serial writes (not empty, within the device's limits). One line per file.
#include <cstdio>

#include "bootloader/ImageLimits.h"
#include "cli/CliCommand.h"
#include "cli/CliJob.h"
#include "cli/CliOutput.h"
#include "core/Format.h"
#include "core/PosDevice.h"
#include "core/Sha256.h"
#include "manager/AppManager.h"
#include "platform/Platform.h"
#include "wince/PosImage.h"

namespace {

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The serial write's limit for a file of that name; nullptr: a Windows CE image.
const TImageLimit* LimitFor(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const TImageLimit& limit : ImageLimits())
    if (SameName(name, limit.FileName)) return &limit;
  return nullptr;
}

// The file's line: "<path>: OK ..." or "<path>: " and what is wrong, so that every line
// names its file the same way whatever the message says.
bool CheckFile(const std::string& path) {
  std::string line;
  bool ok = false;
  try {
    if (const TImageLimit* limit = LimitFor(path)) {
      CheckImageFile(limit->Kind, path);
      const std::string data = platform::ReadWholeFile(path);
      CheckImageSize(limit->Kind, path, data.size());  // it may have changed since
      line = Format("%s: OK bytes=%zu limit=%u sha256=%s", path.c_str(), data.size(), limit->MaxSize,
                    Sha256Hex(data).c_str());
    } else {
      TPosImage image;
      image.LoadFromFile(path);
      const TImageInfo& info = image.GetInfo();
      line = Format("%s: OK records=%u bytes=%zu start=0x%08X length=0x%08X key-record=%u sha256=%s", path.c_str(),
                    info.Records, info.Bytes, info.ImageStart, info.ImageLength, info.KeyRecord,
                    Sha256Hex(image.Data).c_str());
    }
    ok = true;
  } catch (const std::exception& e) {
    line = path + ": " + e.what();
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return ok;
}

int RunImage(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  const TCliModelFolder model = TakeModelFolder(args);
  std::vector<std::string> files;
  while (args.HasArgument()) {
    files.push_back(args.TakeArgument("FILE"));
    if (files.back().empty()) throw ECliUsage("FILE is empty");
  }
  args.CheckNoneLeft();
  if (!files.empty() && model.Given()) throw ECliUsage("FILE and --model/--folder exclude each other");

  if (files.empty()) {
    // The model's files as the device page lists them (every model has the Windows CE task).
    TAppManager& manager = OpenAppManager(common);
    const TPosDevice& device = FindModel(manager, model, ptWinCE, "Windows CE");
    for (const std::string& name : device.ImageFiles) files.push_back(ModelFile(device, model, name.c_str()));
  }
  bool allOk = true;
  for (const std::string& file : files) allOk = CheckFile(file) && allOk;
  return allOk ? kExitSuccess : kExitFailure;
}

}  // namespace

VORLINK_CLI_COMMAND(
    "image", "check image files as the loads do, before anything reaches a terminal",
    std::string("Usage: vorlink-cli image FILE [FILE...]\n"
                "       vorlink-cli image [--model ID] [--folder DIR] [options]\n"
                "\n"
                "Checks each file as its load would before touching the terminal and prints one line\n"
                "per file. NBoot.bin, EBoot.nb0 and QvPwr.bin (by name, any case) must be regular\n"
                "files, not empty and within the device's limit:\n"
                "  FILE: OK bytes=N limit=N sha256=HEX\n"
                "Any other file is checked as a Windows CE image (NK.bin): the header, every record\n"
                "inside the file with its checksum equal to its byte sum, the end record, and the key\n"
                "string with room for the stamp inside one record:\n"
                "  FILE: OK records=N bytes=N start=0xADDR length=0xLEN key-record=N sha256=HEX\n"
                "A file that fails gets its message instead, after the same \"FILE: \" (\"Файл\n"
                "поврежден. ...\" with the record and offset, \"Файл не найден, FILE\", ...). A FIFO, a\n"
                "device or a folder is refused at once. Without FILE: the image files of the model\n"
                "(--model, else the settings' model) in its folder (--folder, else the catalogue's).\n"
                "Exit 0 when every file passes, 1 otherwise.\n"
                "\n"
                "Options:\n") +
        kCliCommonOptionsUsage,
    RunImage);
