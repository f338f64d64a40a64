// vorlink-cli search: the connection page's device search. Every chosen COM port is probed
// at the seven rates in parallel; a live table of port, speed and description on a terminal,
// one line per port at the end otherwise. Ctrl-C stops the search.
#include <cstdio>
#include <memory>

#include "bootloader/JTAGSearchDeviceFactory.h"
#include "cli/CliCommand.h"
#include "cli/CliJob.h"
#include "cli/CliOutput.h"
#include "comm/AsyncSerialPort.h"
#include "comm/SearchManager.h"
#include "manager/AppManager.h"
#include "core/Format.h"
#include "platform/Console.h"
#include "power/PwrSearchDeviceFactory.h"

namespace {

// Searches the chosen ports for a device and reports what each of them gave. RunSearch makes one
// task per port in a TSearchManager, starts it and waits until OnDone sets a flag. Meanwhile
// TSearchTable redraws the same task objects on a terminal; otherwise the results are read from
// them once the wait is over. SpeedText gives the table and the plain lines the same speed column.
std::string SpeedText(const TDeviceSearchTask& task) {
  return task.GetBaudRate() < 0 ? std::string() : std::to_string(task.GetBaudRate());
}

// The rows redrawn in place: the cursor goes back up over the previous drawing.
class TSearchTable {
 public:
  // Keeps only a reference, so each Draw shows the tasks as they are at that moment, and the
  // manager that owns them must outlive the table.
  explicit TSearchTable(TDeviceSearchTasks& tasks) : Tasks(tasks) {}
  void Draw() {
    // Skipped on the first drawing, when there is nothing to go back over. With three tasks the
    // next one moves up three lines, onto the first row.
    if (Lines > 0) std::printf("\033[%dA", Lines);
    for (int32_t i = 0; i < Tasks.Count(); ++i) {
      TDeviceSearchTask& task = Tasks.Items(i);
      // The row is cleared before it is written, or a shorter text would leave the tail of the old
      // one. Each row has to stay on one line, because the next drawing goes up by the number of
      // tasks.
      std::printf("\r\033[KCOM%-4d %-7s %s\n", task.GetPortNumber(), SpeedText(task).c_str(),
                  OneLine(task.State.GetText()).c_str());
    }
    Lines = Tasks.Count();
    std::fflush(stdout);
  }

 private:
  TDeviceSearchTasks& Tasks;
  int Lines = 0;
};

int RunSearch(const std::vector<std::string>& argv) {
  TCliArgs args(argv);
  TCliCommonOptions common = TakeCommonOptions(args);
  TakeJsonFlag(args);
  std::string portsText;
  const bool hasPorts = args.TakeOption("--ports", portsText);
  const bool stopOnFirst = args.TakeFlag("--stop-on-first");
  // Opened in the middle of the parsing because the settings supply the defaults of the next two
  // options.
  const TSysParamsRec& sys = OpenAppManager(common).Params.SysParams;
  const int32_t timeout = args.TakeIntOption("--timeout", sys.JSearchTimeout, 1, INT32_MAX);
  const int32_t repeats = args.TakeIntOption("--repeats", sys.MaxRepeatCount, 1, 100);
  const TCliDeviceKind kind = TakeDeviceKind(args);
  args.CheckNoneLeft();

  std::vector<int32_t> ports;
  if (hasPorts) {
    ports = ParseCliPortList(portsText, "--ports");
  } else {
    TComPortList list;
    GetComPortList(list);
    for (const TComPortItem& item : list) ports.push_back(item.Number);
  }

  // Declared before the manager and so destroyed after it, since the tasks are added with a
  // reference to this factory.
  std::unique_ptr<TSearchDeviceFactory> factory;
  if (kind == TCliDeviceKind::Jtag)
    factory = std::make_unique<TJTAGSearchDeviceFactory>();
  else
    factory = std::make_unique<TPwrSearchDeviceFactory>();
  TSearchManager manager;
  for (int32_t port : ports) {
    TDeviceSearchTask& task = manager.Tasks.Add(*factory, port);
    // A negative rate stands for no speed yet, which SpeedText shows as an empty column.
    task.SetBaudRate(-1);
    task.SetSelected(true);
    task.SetTimeout(timeout);
    task.SetMaxRepeatCount(repeats);
  }
  manager.SetStopOnFirstFound(stopOnFirst);

  TCliStopSignals signals;
  bool done = false;
  manager.OnDone = [&](TSearchManager*) { done = true; };
  // With JSON output the table is off even on a terminal, so its escape sequences do not mix with
  // the events.
  const bool tty = platform::StdoutIsAnsiTerminal() && !CliJson();
  TSearchTable table(manager.Tasks);
  manager.Start();
  WaitForCliJob([&] { return done; }, [&] { if (tty) table.Draw(); }, [&] { manager.Stop(); }, 300);
  // The callback refers to done, which is declared after the manager and so is destroyed before
  // it; clearing it rules out a late call into a dead variable.
  manager.OnDone = nullptr;

  bool found = false;
  std::string last;  // the last line of the plain output: the result's message
  for (int32_t i = 0; i < manager.Tasks.Count(); ++i) {
    TDeviceSearchTask& task = manager.Tasks.Items(i);
    found = found || task.GetDeviceFound();
    const std::string description = OneLine(task.State.GetText());
    // Overwritten for each port, so the JSON result carries the last port's line, while found
    // covers them all: with ports 3, 5 and 7 and a device on 3, the message is COM7's and the
    // result is still a success.
    last = Format("COM%d\t%s\t%s", task.GetPortNumber(), SpeedText(task).c_str(), description.c_str());
    if (CliJson())
      CliRowEvent(task.GetPortNumber(), task.GetBaudRate(), description, task.GetDeviceFound());
    else if (!tty)
      std::printf("%s\n", last.c_str());
  }
  // Shows what changed after the last redraw of the wait, so the end state stays on the screen.
  if (tty) table.Draw();
  std::fflush(stdout);
  if (CliJson()) return CliFinish(last, found);
  // A device found counts more than a stop: Ctrl-C after a find still gives kExitSuccess here.
  if (found) return kExitSuccess;
  return TCliStopSignals::Stopped() ? kExitStopped : kExitFailure;
}

}  // namespace

VORLINK_CLI_COMMAND(
    "search", "search the COM ports for the boot ROM (jtag) or the power board (power)",
    std::string("Usage: vorlink-cli search jtag|power [--ports 3,5,7] [--stop-on-first] [--timeout MS]\n"
                "                                     [--repeats R]\n"
                "\n"
                "Probes every chosen COM port (default: all) at 2400 to 115200 baud, the ports in\n"
                "parallel, until a device answers. On a terminal a live table of port, speed and\n"
                "description; otherwise one line per port at the end: COM<n>, a tab, the speed\n"
                "(empty while none), a tab, the description. With --json a \"row\" event per port\n"
                "and the \"result\". Exit 0 when a device was found, 130 after Ctrl-C (which stops\n"
                "the search), 1 otherwise.\n"
                "\n"
                "Options:\n"
                "  --ports LIST     COM port numbers, comma-separated\n"
                "  --stop-on-first  stop every other port at the first device found\n"
                "  --timeout MS     answer time-out per probe (default: JSearchTimeout)\n"
                "  --repeats R      attempts per probe, 1..100 (default: MaxRepeatCount)\n") +
        kCliJsonUsage + kCliCommonOptionsUsage,
    RunSearch);
