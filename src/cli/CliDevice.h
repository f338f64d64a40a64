#pragma once
// What the device commands of vorlink-cli share (check, set-baud, read): the device kind
// (jtag | power), the line options with their defaults from the settings, the device made
// as the connection pages make it, Ctrl-C that cancels the running device call, and the
// connection page's wording of a failure.

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bootloader/LoadDeviceIntf.h"
#include "bootloader/WorkDeviceIntf.h"
#include "cli/CliCommon.h"

class TAppParams;

enum class TCliDeviceKind { Jtag, Power };

// Options as given; kUnset where absent (the settings fill them in).
struct TCliDeviceOptions {
  static constexpr int32_t kUnset = INT32_MIN;
  TCliDeviceKind Kind = TCliDeviceKind::Jtag;
  int32_t Port = kUnset;
  int32_t Baud = kUnset;
  int32_t Timeout = kUnset;
  int32_t Repeats = kUnset;
};

// --port as a list for the loader commands (ParseCliPortList), taken before
// TakeDeviceOptions; empty when absent.
std::vector<int32_t> TakeLoaderPorts(TCliArgs& args);
// The size of a file, 0 when it cannot be read (for the rate of a run that writes it).
int64_t CliFileSize(const std::string& path);

// --port, --baud, --timeout, --repeats as given (kCliDeviceOptionsUsage); Kind is the caller's.
// The time-out is 1 ms at least, the repeat count 1 to 100.
TCliDeviceOptions TakeDeviceOptions(TCliArgs& args);
// The positional jtag|power: taken after every option, so that no option's value is read as it.
TCliDeviceKind TakeDeviceKind(TCliArgs& args);
// Absent options from the settings: JPortNumber/JBaudrate or PwrPortNumber/PwrBaudRate,
// JTimeout and JMaxRepeatCount.
void ApplyDeviceDefaults(TCliDeviceOptions& options, const TAppParams& params);
// The same with JSearchTimeout, as the connection pages' check and rate change wait.
void ApplyPageDeviceDefaults(TCliDeviceOptions& options, const TAppParams& params);
extern const char* const kCliDeviceOptionsUsage;

struct TCliDevice {
  std::shared_ptr<ILoadDevice> Load;
  std::shared_ptr<IWorkDevice> Work;
  TCliDeviceKind Kind;
};
// A TJTAGDevice or TPwrDevice with the options set (port, rate, time-out, repeats).
TCliDevice MakeCliDevice(const TCliDeviceOptions& options);

// While it lives, SIGINT and SIGTERM cancel the device's running call (Cancel is safe in a
// signal handler: an atomic store and one write to an event) and set Stopped for the
// caller's own loop between calls.
class TCliCancelScope {
 public:
  explicit TCliCancelScope(IWorkDevice& device);
  ~TCliCancelScope();
  TCliCancelScope(const TCliCancelScope&) = delete;
  TCliCancelScope& operator=(const TCliCancelScope&) = delete;
  static bool Stopped();
};

// The connection page's text for a failed check: the message of EDriverError -1 and -2
// alone, other device codes after "Связь есть. Ошибка: ", any other error its message.
std::string ConnectionFailureText(const std::exception& error);

// text with each line break (and the blanks around it) as one blank.
std::string OneLine(const std::string& text);

// Makes the device, runs action with Ctrl-C cancelling it, disconnects, and prints the
// action's text, or failureText of what it raised, as the command's end (CliFinish).
int RunDeviceAction(const TCliDeviceOptions& options,
                    const std::function<std::string(TCliDevice& device)>& action,
                    std::string (*failureText)(const std::exception& error));
// The error's message as it is (set-baud's wording).
std::string PlainFailureText(const std::exception& error);
