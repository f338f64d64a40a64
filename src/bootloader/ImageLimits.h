#pragma once
// The one table of what each image of the serial write paths may be: where it goes in its
// device's flash and how large it may be. Every image is checked against it before anything
// is sent, so that an image that would run into its neighbour (an NBoot over EBoot), an
// empty one (the erase without a write) or one beyond a 32-bit length never reaches a
// terminal. Stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Exceptions.h"

enum class TImageKind { NBoot, EBoot, Power };

struct TImageLimit {
  TImageKind Kind;
  const char* FileName;  // the model folder's name of the image ("NBoot.bin")
  uint32_t Address;      // byte address in the device's flash
  uint32_t MaxSize;      // bytes, a whole number of the device's pages
  const char* Reason;    // what bounds it, for the message
};

// The boot ROM's flash as the simulator models it, 11 erase units of 64 KiB: NBoot runs up
// to EBoot's address, EBoot from there to the end of the flash.
constexpr uint32_t kBootRomFlashSize = 704 * 1024;
constexpr uint32_t kPowerFlashSize = 64 * 1024;

// Every row, in the order NBoot, EBoot, power board.
const std::vector<TImageLimit>& ImageLimits();
const TImageLimit& ImageLimit(TImageKind kind);

// An image that may not be written: the message says which file and why.
class EImageRefused : public Exception {
 public:
  using Exception::Exception;
};

// Why the file at path may not be written as that image, or empty when it may: a missing
// file ("Файл не найден, <path>"), anything but a regular file, an empty one, one larger
// than the limit. Looks at the file's size only; nothing is read.
std::string ImageFileProblem(TImageKind kind, const std::string& path);
// The same for an image already read (size bytes from path).
std::string ImageSizeProblem(TImageKind kind, const std::string& path, uint64_t size);
// Raise EImageRefused with the problem, if there is one.
void CheckImageFile(TImageKind kind, const std::string& path);
void CheckImageSize(TImageKind kind, const std::string& path, uint64_t size);
