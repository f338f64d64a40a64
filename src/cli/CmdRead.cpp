// vorlink-cli read: flash blocks into a file, a read-back a service engineer can compare.
#include <cstdio>

#include "cli/CliCommand.h"
#include "cli/CliDevice.h"
#include "cli/CliOutput.h"
#include "manager/AppManager.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "platform/Platform.h"

namespace {

// Reads a run of consecutive flash blocks into memory and writes them to a file only once the last
// one has arrived. The arguments are checked before the device is made, and a cancel scope covers
// the whole reading. A failed block, a stop and a failed file write all end in CliFinish with
// false; the device is disconnected on each of these paths.
int RunRead(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  TCliDeviceOptions options = TakeDeviceOptions(args);
  std::string first, count, out;
  if (!args.TakeOption("--block", first)) throw ECliUsage("missing --block FIRST");
  if (!args.TakeOption("--count", count)) throw ECliUsage("missing --count K");
  if (!args.TakeOption("--out", out)) throw ECliUsage("missing --out FILE");
  int32_t firstBlock = ParseCliInteger(first, "--block", 0, 65535);
  // The upper limit depends on the first block, so the last one cannot pass 65535: --block 65530
  // allows at most 6 blocks, 65530 to 65535. It also keeps firstBlock + blocks from overflowing.
  int32_t blocks = ParseCliInteger(count, "--count", 1, 65536 - firstBlock);
  options.Kind = TakeDeviceKind(args);
  args.CheckNoneLeft();
  ApplyDeviceDefaults(options, OpenAppManager(common).Params);

  TCliDevice device = MakeCliDevice(options);
  // Declared after device, so it is destroyed first and does not outlive the Work it refers to.
  TCliCancelScope cancel(*device.Work);
  std::string image, block;
  // Lives outside the try so that the handler can still name the block at which the loop broke
  // off.
  int32_t number = firstBlock;
  // Progress only as events: a person waits for the last line.
  TProgressModel progress(static_cast<int64_t>(blocks) * device.Load->GetBlockSize());
  // -1 means that no event has been sent yet, so the first block always reports.
  int64_t lastEvent = -1;
  try {
    for (; number < firstBlock + blocks; ++number) {
      // A stop between two blocks ends the loop as one inside a block does.
      if (TCliCancelScope::Stopped()) throw EAbort();
      device.Load->ReadBlock(number, block);
      image += block;
      // The count of finished blocks, not the block number: with --block 10 --count 4, block 12
      // gives 3 of 4.
      progress.Update(number + 1 - firstBlock, blocks, 0, false, false);
      const TProgressSnapshot snapshot = progress.Snapshot();
      // Events are kept at least 200 ms apart, except that the last block always sends one, so a
      // listener sees the full count. After an event at 100 ms, a block at 250 ms is silent and
      // one at 300 ms reports.
      if (lastEvent < 0 || snapshot.ElapsedMs - lastEvent >= 200 || number + 1 == firstBlock + blocks) {
        lastEvent = snapshot.ElapsedMs;
        CliProgressEvent(snapshot, Format("Чтение блока %d", number));
      }
    }
  } catch (const std::exception& e) {
    device.Load->Disconnect();
    std::fprintf(stderr, "vorlink-cli read: block %d: %s\n", number, e.what());
    return CliFinish(e.what(), false);
  }
  // Comes before the file is written, so a failed write leaves the device disconnected as well.
  device.Load->Disconnect();
  try {
    platform::ReplaceFileContents(out, image);
  } catch (const std::exception& e) {
    // The system's text alone ("file not found") would not say which file.
    return CliFinish(Format("Не удалось записать файл %s: %s", out.c_str(), e.what()), false);
  }
  return CliFinish(Format("read %d blocks (%zu bytes) from COM%d to %s", blocks, image.size(),
                          device.Load->GetPortNumber(), out.c_str()),
                   true, {DescribeRunFile(out, image, false)});
}

}  // namespace

VORLINK_CLI_COMMAND(
    "read", "read flash blocks of the boot ROM (jtag) or the power board (power) to a file",
    std::string("Usage: vorlink-cli read jtag|power --block FIRST --count K --out FILE "
                "[options]\n"
                "\n"
                "Reads K flash blocks from block FIRST on and writes them, in order, to FILE\n"
                "(replaced whole; nothing is written when a block fails). Ctrl-C cancels.\n"
                "\n"
                "Options:\n"
                "  --block FIRST    the first block, 0..65535\n"
                "  --count K        how many blocks\n"
                "  --out FILE       where the blocks go\n") +
        kCliDeviceOptionsUsage + kCliJsonUsage + kCliCommonOptionsUsage,
    RunRead);
