/*
 * Builds sample firmware files out of seeded noise, so the same options give the same bytes again.
 * ParseMakeImages turns the command line into options and throws on the first bad one; MakeImages
 * generates the four contents in memory and then writes them one by one. The NK image takes its
 * key string and record checksums from the image checker's own functions, which keeps maker and
 * checker in step.
 */
#include "ImageMaker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ImageChecker.h"
#include "SimOutput.h"
#include "core/Format.h"
#include "platform/Platform.h"

namespace sim {

namespace {

constexpr uint32_t kImageStart = 0x80200000;
constexpr size_t kNBootBytes = 7900;      // padded to 8 KiB: write blocks 0..63, inside the NBoot area
constexpr size_t kEBootBytes = 150000;    // from write block 256 on, well inside the 704 KiB flash
constexpr size_t kPowerBytes = 24676;     // of the power board's 64 KiB

class Noise {
 public:
  explicit Noise(unsigned seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
  char Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The top byte of the 32-bit state is handed out, while the whole state carries on to the next
    // call.
    return static_cast<char>(state >> 24);
  }
  std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = Next();
    return s;
  }

 private:
  uint32_t state;
};

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Record(uint32_t address, const std::string& data) {
  std::string r;
  Put32(r, address);
  Put32(r, static_cast<uint32_t>(data.size()));
  Put32(r, RecordSum(data));
  return r + data;
}

// Firmware-like filler: a header text, then code-like noise.
std::string Firmware(const std::string& header, size_t bytes, unsigned seed) {
  std::string data = header;
  // A header longer than the file is cut here, so that the subtraction below cannot wrap.
  data.resize(std::min(data.size(), bytes));
  Noise noise(seed);
  data += noise.Bytes(bytes - data.size());
  return data;
}

}  // namespace

std::string MakeNkImage(int model, size_t bytes, unsigned seed) {
  // Records of 32 to 64 KiB, as a ROM image builder writes its sections.
  size_t remaining = std::max<size_t>(bytes, 4096) - 15 - 12;
  std::vector<size_t> sizes;
  // Each record costs 12 bytes of header besides its data. A rest of 12 bytes or fewer cannot hold
  // another record and is dropped, so the image may come out up to 12 bytes shorter than asked.
  for (int i = 0; remaining > 12; ++i) {
    // The sizes run 32768, 45057, 57346, 36867 and so on until the remaining bytes set the limit.
    size_t size = std::min(remaining - 12, static_cast<size_t>(32768 + (i * 12289) % 32768));
    sizes.push_back(size);
    remaining -= size + 12;
  }
  // The stamp sits in the third record (or the last), away from its boundaries.
  const size_t stampRecord = std::min<size_t>(2, sizes.size() - 1);
  const std::string stamp = StampKeyString() + std::string(10, '\0');
  Noise noise(seed);
  std::string records;
  uint32_t address = kImageStart;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string data = noise.Bytes(sizes[i]);
    if (i == 0) {
      std::string header = Format("Windows CE image for the POS terminal, model %d, made by vorlink-sim", model);
      // The text is padded to a fixed 256 bytes and replaces as many bytes of noise, so the record
      // keeps its planned size.
      header.resize(256, '\0');
      data.replace(0, header.size(), header);
    }
    // The stamp block is 46 bytes long. It goes to offset 1000, or to the end of a shorter record:
    // in one of 500 bytes it starts at 454.
    if (i == stampRecord) data.replace(std::min<size_t>(1000, data.size() - stamp.size()), stamp.size(), stamp);
    records += Record(address, data);
    address += static_cast<uint32_t>(data.size());
  }
  std::string image = "B000FF\n";
  Put32(image, kImageStart);
  // The records follow one another without gaps in memory, so the last address minus the start is
  // the image's length.
  Put32(image, address - kImageStart);
  image += records;
  // The end record: address 0, the entry point in place of a length, checksum 0.
  Put32(image, 0);
  Put32(image, kImageStart + 0x1000);
  Put32(image, 0);
  return image;
}

MakeImagesOptions ParseMakeImages(const std::vector<std::string>& args) {
  MakeImagesOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
      // This moves i on to the value, which is why number() names the option as args[i - 1] in its
      // message.
      return args[++i];
    };
    auto number = [&](long lo, long hi) {
      std::string text = value();
      char* end = nullptr;
      long v = std::strtol(text.c_str(), &end, 10);
      // *end catches trailing text, so "12x" is refused and not read as 12.
      if (text.empty() || *end || v < lo || v > hi)
        throw std::invalid_argument(Format("%s wants a number from %ld to %ld", args[i - 1].c_str(), lo, hi));
      return static_cast<int>(v);
    };
    if (args[i] == "--model") o.Model = number(1, 10);
    else if (args[i] == "--folder") o.Folder = value();
    else if (args[i] == "--nk-kb") o.NkKilobytes = number(8, 1 << 20);
    else if (args[i] == "--seed") o.Seed = static_cast<unsigned>(number(0, 0x7FFFFFFF));
    else throw std::invalid_argument("make-images: unknown option \"" + args[i] + "\"");
  }
  // Model 0 can only mean that the option was not given, as --model accepts 1 to 10.
  if (o.Model == 0 || o.Folder.empty()) throw std::invalid_argument("make-images needs --model N and --folder DIR");
  return o;
}

void MakeImages(const MakeImagesOptions& o) {
  // A folder that exists already is used as it is. Missing parent folders are not created and end
  // in the exception.
  if (mkdir(o.Folder.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error(o.Folder + ": " + std::strerror(errno));
  struct File {
    const char* name;
    std::string data;
  } files[] = {
      {"NK.bin", MakeNkImage(o.Model, static_cast<size_t>(o.NkKilobytes) * 1024, o.Seed)},
      {"NBoot.bin", Firmware(Format("NBoot for model %d", o.Model), kNBootBytes, o.Seed + 1)},
      {"EBoot.nb0", Firmware(Format("EBoot 2.3 for model %d", o.Model), kEBootBytes, o.Seed + 2)},
      {"QvPwr.bin", Firmware("pcb v.3 firmware", kPowerBytes, o.Seed + 3)},
  };
  for (const File& f : files) {
    platform::ReplaceFileContents(o.Folder + "/" + f.name, f.data);
    Report(Format("%s %zu", f.name, f.data.size()));
  }
}

}  // namespace sim
