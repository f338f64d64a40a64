#pragma once
// vorlink-cli wince: one terminal's settings, the menu steps and the load parameters that a
// single-port run and a bench run share, and the job of one port of a bench run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliPorts.h"
#include "wince/untWinLoader.h"

// What one terminal gets: its console's port, the serial number written into its MAC
// address, and its network setting.
struct TWinceTarget {
  int32_t Port = 0;
  uint16_t Serial = 0;
  bool Dhcp = false;
  std::string Ip, Mask;
};

// What every terminal of a run shares.
struct TWinceRunSetup {
  TWinLoaderParamsRec Load;
  std::string FormatMode;  // none, low, full
  int32_t FormatTimeout = 0;
  uint32_t MenuTimeout = 0, MenuLineTimeout = 0;
  int32_t MenuWaitMs = 60000;  // 0: no limit
};

// The network and serial number pages' menu steps on the terminal's console; stopped is
// asked before each step (EAbort "Операция отменена" once it holds).
void ApplyWinceMenuSettings(TLoaderMenu& menu, const TWinceTarget& target, const std::function<bool()>& stopped);

// One terminal of a bench run, with a Windows CE loader of its own: the port opened, the
// menu awaited (the user switches the terminal off and on), the settings made on a thread of
// their own (they wait for the console's answers), then the format and the load jobs. The
// loads of a run go at once: they share the PC's UDP port (TNetChannel).
class TCliWinceJob : public TCliPortJob {
 public:
  TCliWinceJob(const TWinceTarget& target, const TWinceRunSetup& setup);
  ~TCliWinceJob() override;

  void Step() override;
  void Stop() override;
  bool Ended() override { return Phase == TPhase::Done; }
  bool Succeeded() override { return Success; }
  std::string Task() override;
  TTaskState* State() override;
  std::string Message() override;
  int64_t TotalBytes() override;
  std::vector<TRunFile> Files() override { return Phase == TPhase::Done ? Loader.GetRunRecord().Files : std::vector<TRunFile>{}; }

 private:
  enum class TPhase { Open, Menu, Settings, Format, Load, Done };
  void End(const std::string& message, bool success);
  // The phase whose task and progress the port's line shows: once ended, the one it ended
  // in, so that a finished load keeps its bar and its bytes.
  TPhase Shown() const { return Phase == TPhase::Done ? EndedIn : Phase; }
  void StartLoad();

  TWinceTarget Target;
  TWinceRunSetup Setup;
  TPhase Phase = TPhase::Open;
  TPhase EndedIn = TPhase::Open;
  uint32_t MenuSince = 0;
  bool MenuReady = false;  // OnMenuReady came (on the main thread)
  std::atomic<bool> Stopped{false};  // read by the menu steps' thread
  std::shared_ptr<struct TWinceSettingsRun> Settings;
  bool Success = false;
  std::string FinalMessage;
  int64_t ImageBytes = 0;
  // Last, so it goes first: its end handlers reach into the fields above.
  TWinLoader Loader;
};
