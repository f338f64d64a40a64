/*
 * Turns the options of a device command into a configured device and runs one action on it.
 * Options absent from the command line travel as kUnset, so the defaults must be applied before
 * MakeCliDevice, which passes on whatever values it finds. RunDeviceAction then makes the device,
 * guards the action with a cancel scope and hands the outcome to CliFinish. The scope and the
 * signal handler meet only in the file-level variables below, which serve one scope at a time.
 */
#include "cli/CliDevice.h"


#include "bootloader/JTAGDevice.h"
#include "bootloader/untError.h"
#include "cli/CliOutput.h"
#include "core/AppParams.h"
#include "core/Format.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "power/PwrDevice.h"

namespace {

// Atomic because the handler can run at any moment. Null outside a scope, where a signal would
// have no device to cancel.
std::atomic<IWorkDevice*> gCancelTarget{nullptr};
// Stays set after the scope has ended, because the exit code is chosen later from it; the next
// scope's constructor clears it.
std::atomic<bool> gStopped{false};
platform::TStopHandler gOldStopHandler = nullptr;

void OnStopSignal() {
  // The flag goes first, so that a device call that returns because of Cancel already finds
  // Stopped true.
  gStopped.store(true);
  if (IWorkDevice* device = gCancelTarget.load()) device->Cancel();
}

}  // namespace

const char* const kCliDeviceOptionsUsage =
    "  --port N         COM port number (default: JPortNumber or PwrPortNumber)\n"
    "  --baud B         line speed (default: JBaudrate or PwrBaudRate)\n"
    "  --timeout MS     answer time-out, at least 1 (default: JTimeout; check and set-baud:\n"
    "                   JSearchTimeout)\n"
    "  --repeats R      attempts per command, 1..100 (default: JMaxRepeatCount)\n";

std::vector<int32_t> TakeLoaderPorts(TCliArgs& args) {
  std::string text;
  if (!args.TakeOption("--port", text)) return {};
  return ParseCliPortList(text, "--port");
}

// A path that exists but is no regular file, such as a directory, also gives 0.
int64_t CliFileSize(const std::string& path) {
  bool regular = false;
  uint64_t size = 0;
  return platform::FileSizeOf(path, regular, size) && regular ? static_cast<int64_t>(size) : 0;
}

TCliDeviceOptions TakeDeviceOptions(TCliArgs& args) {
  // The device itself checks port numbers and rates, with the program's own messages.
  constexpr int32_t kUnset = TCliDeviceOptions::kUnset, kAny = INT32_MIN + 1;
  // kAny is one above INT32_MIN, so a typed number can never equal kUnset and be mistaken for an
  // absent option.
  TCliDeviceOptions options;
  options.Port = args.TakeIntOption("--port", kUnset, kAny, INT32_MAX);
  options.Baud = args.TakeIntOption("--baud", kUnset, kAny, INT32_MAX);
  // A time-out of 0 would wait without end, a repeat count of 0 never try.
  options.Timeout = args.TakeIntOption("--timeout", kUnset, 1, INT32_MAX);
  options.Repeats = args.TakeIntOption("--repeats", kUnset, 1, 100);
  return options;
}

TCliDeviceKind TakeDeviceKind(TCliArgs& args) {
  const std::string kind = args.TakeArgument("device (jtag or power)");
  if (kind == "jtag") return TCliDeviceKind::Jtag;
  if (kind == "power") return TCliDeviceKind::Power;
  throw ECliUsage(Format("unknown device '%s' (expected jtag or power)", kind.c_str()));
}

void ApplyDeviceDefaults(TCliDeviceOptions& options, const TAppParams& params) {
  // Replaces only kUnset: a given 0 or negative number is kept and reaches the device, and filling
  // a second time changes nothing.
  auto fill = [](int32_t& value, int32_t fallback) {
    if (value == TCliDeviceOptions::kUnset) value = fallback;
  };
  // Kind must be set by now, since it decides which port and rate are read; time-out and repeats
  // are common to both kinds.
  const bool jtag = options.Kind == TCliDeviceKind::Jtag;
  fill(options.Port, jtag ? params.AppParams.JPortNumber : params.AppParams.PwrPortNumber);
  fill(options.Baud, jtag ? params.AppParams.JBaudrate : params.AppParams.PwrBaudRate);
  fill(options.Timeout, params.SysParams.JTimeout);
  fill(options.Repeats, params.SysParams.JMaxRepeatCount);
}

void ApplyPageDeviceDefaults(TCliDeviceOptions& options, const TAppParams& params) {
  // Filled before the general defaults, which then find the time-out taken and leave it alone. In
  // the other order JTimeout would win.
  if (options.Timeout == TCliDeviceOptions::kUnset) options.Timeout = params.SysParams.JSearchTimeout;
  ApplyDeviceDefaults(options, params);
}

TCliDevice MakeCliDevice(const TCliDeviceOptions& options) {
  TCliDevice device;
  device.Kind = options.Kind;
  if (options.Kind == TCliDeviceKind::Jtag) {
    // One object seen through two interfaces: Load and Work share its ownership, so it lives until
    // both are released.
    auto jtag = std::make_shared<TJTAGDevice>();
    device.Load = jtag;
    device.Work = jtag;
  } else {
    auto power = std::make_shared<TPwrDevice>();
    device.Load = power;
    device.Work = power;
  }
  device.Load->SetTimeout(options.Timeout);
  device.Load->SetMaxRepeatCount(options.Repeats);
  device.Load->SetPortNumber(options.Port);
  device.Load->SetBaudRate(options.Baud);
  return device;
}

// The device must outlive the scope, and scopes must not nest: there is one target and one saved
// handler. Flag and target are set before the handler is installed, so an early signal finds the
// right device and is not wiped by the reset.
TCliCancelScope::TCliCancelScope(IWorkDevice& device) {
  gStopped.store(false);
  gCancelTarget.store(&device);
  gOldStopHandler = platform::SetStopHandler(OnStopSignal);
}

TCliCancelScope::~TCliCancelScope() {
  // The former handler comes back first, so that a new signal no longer arrives here while the
  // target is being cleared.
  platform::SetStopHandler(gOldStopHandler);
  gCancelTarget.store(nullptr);
}

bool TCliCancelScope::Stopped() { return gStopped.load(); }

std::string ConnectionFailureText(const std::exception& error) {
  if (const auto* driver = dynamic_cast<const EDriverError*>(&error)) {
    // These two codes mean that there was no connection at all, so the prefix below, which says
    // that there is one, would be untrue.
    if (driver->Code == kErrNoContact || driver->Code == kErrPortDenied) return driver->what();
    return std::string("Связь есть. Ошибка: ") + driver->what();
  }
  return error.what();
}

std::string OneLine(const std::string& text) {
  // The boot ROM's version is two lines; a line break and the blanks around it become one
  // blank, so the description stays the last line.
  std::string line;
  // Takes one run of blanks and control characters at a time. "A \r\n B" becomes "A B", while "A
  // B" keeps both blanks because its run holds no control character; a tab counts as one. The cast
  // to uint8_t keeps UTF-8 bytes from 0x80 up from comparing as negative and being swallowed as
  // blanks.
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    bool control = false;
    while (end < text.size() && static_cast<uint8_t>(text[end]) <= ' ') {
      control = control || text[end] != ' ';
      ++end;
    }
    if (end == i) {
      line += text[i++];
      continue;
    }
    line += control ? std::string(" ") : text.substr(i, end - i);
    i = end;
  }
  return line;
}

std::string PlainFailureText(const std::exception& error) { return error.what(); }

int RunDeviceAction(const TCliDeviceOptions& options,
                    const std::function<std::string(TCliDevice& device)>& action,
                    std::string (*failureText)(const std::exception& error)) {
  std::string text;
  bool success = false;
  try {
    TCliDevice device = MakeCliDevice(options);
    // Declared after the device, so it is destroyed first and the handler is detached while the
    // device still exists.
    TCliCancelScope cancel(*device.Work);
    // The inner handler turns a failed action into text, so that Disconnect still runs after it. A
    // failure in MakeCliDevice goes to the outer one, as there is no device to disconnect yet.
    try {
      text = action(device);
      success = true;
    } catch (const std::exception& e) {
      text = failureText(e);
    }
    device.Load->Disconnect();
  } catch (const std::exception& e) {
    text = failureText(e);
  }
  return CliFinish(text, success);
}
