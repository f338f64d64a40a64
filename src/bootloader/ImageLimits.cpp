/*
 * Decides from its size whether an image file may be written to its flash area. The file check
 * asks the platform for type and size and hands the size to the size check, which compares it with
 * the image's row in a constant table. Both return the problem as text, and the two Check
 * functions turn a non-empty text into an exception.
 */
#include "bootloader/ImageLimits.h"

#include "core/Format.h"
#include "platform/Platform.h"

namespace {

// NBoot from 0 and EBoot from 0x8000 (the boot loader's write), the board's firmware from 0.
const std::vector<TImageLimit> kLimits = {
    {TImageKind::NBoot, "NBoot.bin", 0, 0x8000, "место до EBoot по адресу 0x8000"},
    {TImageKind::EBoot, "EBoot.nb0", 0x8000, kBootRomFlashSize - 0x8000,
     "флеш-память загрузчика терминала 704 КБ от адреса 0x8000"},
    {TImageKind::Power, "QvPwr.bin", 0, kPowerFlashSize, "флеш-память платы питания 64 КБ"},
};

}  // namespace

const std::vector<TImageLimit>& ImageLimits() { return kLimits; }

const TImageLimit& ImageLimit(TImageKind kind) {
  for (const TImageLimit& limit : kLimits)
    if (limit.Kind == kind) return limit;
  return kLimits.front();  // every kind has its row
}

std::string ImageSizeProblem(TImageKind kind, const std::string& path, uint64_t size) {
  const TImageLimit& limit = ImageLimit(kind);
  if (size == 0)
    return Format("Файл %s пуст: образ %s должен занимать от 1 до %u байт", path.c_str(), limit.FileName,
                  limit.MaxSize);
  // The limit itself is allowed: an NBoot of 32768 bytes passes, one of 32769 is refused. The size
  // stays 64-bit, so a file over 4 GiB cannot wrap to a small number.
  if (size > limit.MaxSize)
    return Format("Файл %s слишком велик: %llu байт, а для %s допустимо не более %u байт (%s)", path.c_str(),
                  static_cast<unsigned long long>(size), limit.FileName, limit.MaxSize, limit.Reason);
  return {};
}

std::string ImageFileProblem(TImageKind kind, const std::string& path) {
  bool regular = false;
  uint64_t size = 0;
  // Any failure to get the size is reported as a missing file.
  if (!platform::FileSizeOf(path, regular, size)) return "Файл не найден, " + path;
  if (!regular) return Format("Файл %s не является обычным файлом", path.c_str());
  return ImageSizeProblem(kind, path, size);
}

void CheckImageFile(TImageKind kind, const std::string& path) {
  std::string problem = ImageFileProblem(kind, path);
  if (!problem.empty()) throw EImageRefused(problem);
}

void CheckImageSize(TImageKind kind, const std::string& path, uint64_t size) {
  std::string problem = ImageSizeProblem(kind, path, size);
  if (!problem.empty()) throw EImageRefused(problem);
}
