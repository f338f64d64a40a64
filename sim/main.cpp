// vorlink-sim: the terminal, simulated (see --help).
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandDevice.h"
#include "EBootConsole.h"
#include "FrameLog.h"
#include "ImageMaker.h"
#include "Netns.h"
#include "PortRunner.h"
#include "PtyPort.h"
#include "SimOptions.h"
#include "SimOutput.h"
#include "core/Format.h"
#include "core/VersionInfo.h"

using namespace sim;

namespace {

// Builds the device behind one port; Silent and Held ports get nullptr. The setups carry pointers
// to o and log, so both must outlive the device.
std::unique_ptr<SimDevice> MakeDevice(const PortSpec& port, const SimOptions& o, FrameLog& log) {
  // Returns the port's entry, or a value-initialised one when the option was not given: baud 0, an
  // empty path, default faults.
  auto get = [](const auto& map, int n) {
    auto it = map.find(n);
    return it != map.end() ? it->second : typename std::decay_t<decltype(map)>::mapped_type{};
  };
  DeviceFaults faults = get(o.Faults, port.Number);
  switch (port.Kind) {
    case PortKind::BootRom:
    case PortKind::PowerBoard: {
      CommandDevice::Setup setup;
      setup.Profile = port.Kind == PortKind::BootRom ? BootRomProfile() : PowerBoardProfile();
      if (o.DeviceId.count(port.Number)) setup.Profile.DeviceId = o.DeviceId.at(port.Number);
      setup.Baud = get(o.Baud, port.Number);
      setup.Faults = faults.Command;
      setup.Log = &log;
      setup.FlashOut = get(o.FlashOut, port.Number);
      setup.FlashIn = get(o.FlashIn, port.Number);
      return std::make_unique<CommandDevice>(std::move(setup));
    }
    case PortKind::EBoot: {
      EBootConsole::Setup setup;
      setup.Options = &o;
      setup.Own = FindConsole(o, port.Number);
      // Tested with count, not fetched with get, so that without --baud the setup keeps its own
      // default instead of a 0.
      if (o.Baud.count(port.Number)) setup.Baud = o.Baud.at(port.Number);
      setup.Console = faults.Console;
      setup.Net = faults.Net;
      setup.StateFile = get(o.EBootState, port.Number);
      setup.Log = &log;
      return std::make_unique<EBootConsole>(std::move(setup));
    }
    case PortKind::Silent:
    case PortKind::Held:
      break;
  }
  return nullptr;
}

int Run(const SimOptions& o) {
  SetVerbose(o.Verbose);
  // The time zone read once before the port threads start (each console's image check
  // takes the local time).
  tzset();
  // A directory that already exists is fine. Only the last path component is created, so a missing
  // parent ends in the exception.
  if (mkdir(o.ComDir.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("--com-dir " + o.ComDir + ": " + std::strerror(errno));

  // Signals are taken by this thread alone, with sigwait; the port threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
  // Must come before any port thread is created. A signal that arrives during the setup below
  // stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  FrameLog log(o.FrameLog);
  // One Netns per name, shared by the consoles that give the same one. The runners get raw
  // pointers to these, so the map is declared before them and destroyed after them.
  std::map<std::string, std::unique_ptr<Netns>> namespaces;
  for (const ConsoleSpec& c : o.Consoles)
    if (!c.Netns.empty() && !namespaces.count(c.Netns)) namespaces[c.Netns] = std::make_unique<Netns>(c.Netns);
  std::vector<std::unique_ptr<PortRunner>> runners;
  for (const PortSpec& wanted : o.Ports) {
    auto pty = std::make_unique<PtyPort>(o.ComDir, wanted.Number, wanted.Kind == PortKind::Held);
    const ConsoleSpec* console = FindConsole(o, wanted.Number);
    const Netns* ns = console && !console->Netns.empty() ? namespaces.at(console->Netns).get() : nullptr;
    // A socket the device binds now is made in its terminal's namespace too.
    std::unique_ptr<SimDevice> device;
    {
      NetnsScope scope(ns);
      device = MakeDevice(wanted, o, log);
    }
    runners.push_back(std::make_unique<PortRunner>(std::move(pty), std::move(device), o.Pace, ns));
  }
  for (const ConsoleSpec& c : o.Consoles) {
    std::string ports = Format("eboot=COM%d", c.Port);
    if (c.JtagPort) ports += Format(" jtag=COM%d power=COM%d", c.JtagPort, c.PowerPort);
    Report(Format("TERMINAL %d %s mac=%s addr=%s", c.Terminal, ports.c_str(), MacText(c.Mac, '-').c_str(),
                  c.BindAddress.c_str()));
  }
  // Runners start only once every port and device exists, so a failure while making one throws
  // before any runner has been started. READY follows the last Start.
  for (auto& r : runners) r->Start();
  Report("READY");

  for (;;) {
    int s = 0;
    if (sigwait(&signals, &s) != 0) continue;
    if (s == SIGUSR1) {
      for (auto& r : runners) r->RequestSave();
    } else if (s == SIGUSR2) {
      for (auto& r : runners) r->RequestPowerCycle();
    } else {
      // SIGINT, SIGTERM and SIGHUP all end the loop and lead to the orderly stop below.
      break;
    }
  }
  for (auto& r : runners) r->Stop();
  runners.clear();  // links removed with their ports
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Looked for in every position and before any parsing, so --help works even next to options that
  // ParseOptions would reject.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("vorlink-sim (Vorlink) %s\n", GetFileVersionText().c_str());
      return 0;
    }
  }
  try {
    // Recognised only as the first argument; the rest go to its own parser.
    if (!args.empty() && args[0] == "make-images") {
      MakeImages(ParseMakeImages({args.begin() + 1, args.end()}));
      return 0;
    }
    return Run(ParseOptions(args));
  } catch (const std::invalid_argument& e) {
    // Has to precede the std::exception handler, its base class. Exit code 2 means bad arguments,
    // 1 any other failure.
    Note(e.what());
    Note("see vorlink-sim --help");
    return 2;
  } catch (const std::exception& e) {
    Note(e.what());
    return 1;
  }
}
