#pragma once
// The Ethernet boot loader's serial console at 115200: boot lines and a countdown in
// which a blank enters the boot monitor, the configuration menu with its items and the
// selection prompt (no line end after it), the value prompts, formatting, and "X", which
// hands over to the network download.

#include <memory>
#include <string>

#include "EBootConfig.h"
#include "Faults.h"
#include "FrameLog.h"
#include "NetDownload.h"
#include "SimDevice.h"
#include "SimOptions.h"

namespace sim {

class EBootConsole : public SimDevice {
 public:
  struct Setup {
    const SimOptions* Options = nullptr;
    const ConsoleSpec* Own = nullptr;  // its MAC, address and image file
    int Baud = 115200;
    ConsoleFaults Console;
    NetFaults Net;
    std::string StateFile;
    FrameLog* Log = nullptr;  // --frame-log: the menu selections taken
  };
  // With --tftp-port 0 binds a free port now and announces it (throws when it cannot).
  explicit EBootConsole(Setup setup);
  ~EBootConsole() override;

  const char* Kind() const override { return "EBoot console"; }
  int Baud() const override { return baud; }
  void OnHostOpen() override;
  void OnReceive(const std::string& bytes) override;
  Clock::time_point NextTimer() const override;
  void OnTimer() override;
  void CollectFds(std::vector<pollfd>& fds) override;
  void OnFds(const pollfd* fds, size_t count) override;
  void OnPowerCycle() override { PowerOn(); }

 private:
  enum class State { Off, Booting, Countdown, Menu, Prompt, Busy, Download, Running };
  enum class Field { Ip, Mask, BootDelay, Mac };

  void PowerOn();
  bool BindSocket(std::string& error);
  void Print(const std::string& text);
  void Key(char c);
  void MenuKey(char c);
  void PromptKey(char c);
  void ShowMenu();
  std::string MenuText() const;
  void Ask(Field field);
  void Answered(const std::string& value);
  void Toggle(bool& setting, char key);
  void StartFormat(bool full);
  void StartDownload();
  void Launch();
  void PumpDownload();
  void Save();         // "W"
  void WriteStored();
  EBootConfig FactoryDefaults() const;
  EBootConfig StoredConfig() const;

  const SimOptions& options;
  const ConsoleSpec& own;
  int baud;
  ConsoleFaults faults;
  NetFaults netFaults;
  std::string stateFile;
  FrameLog* log;
  int socket = -1;
  sockaddr_in pc{};

  EBootConfig config;      // what the menu shows now
  EBootConfig stored;      // what "W" wrote to flash (read again at each boot)
  State state = State::Off;
  Clock::time_point timer = Clock::time_point::max();
  int bootLine = 0;
  int countdown = 0;
  Clock::time_point formatEnd{};
  Field field = Field::Ip;
  std::string line;        // the value being typed
  bool lastWasCr = false;
  std::string pendingIp;   // asked before the mask, kept together with it
  std::unique_ptr<NetDownload> download;
};

}  // namespace sim
