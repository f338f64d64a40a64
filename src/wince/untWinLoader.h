#pragma once
// The Windows CE update: owns the boot console's port, the menu dialogue, the BOOTME
// waiter, the TFTP sender and the task state, and runs the format and load jobs
// on notify threads. One per process (GetWinLoader).
//
// Threads: OpenPort, ClosePort, the start and stop operations and the end handlers run on
// the GUI thread (vorlink-cli: its main thread), as do OnMenuReady, OnLoadFinished and
// OnFormatFinished, which reach it through the main-thread queue. The jobs run on their
// own threads and report through TaskState only.
//
// A job counts as running until its end handler has run on the GUI thread, a moment after
// TaskState shows it finished (the page's Next comes then). A start in that moment handles
// the last job's end first (its record, its finished event) and then starts; a start while
// a job has not finished raises.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/NotifyThread.h"
#include "comm/TaskState.h"
#include "core/Exceptions.h"
#include "core/RunJournal.h"
#include "core/untLogger.h"
#include "wince/BootMeWaiter.h"
#include "wince/LoaderMenu.h"
#include "wince/TrivialFTP.h"

class TAsyncSerialPort;

// A job was asked for while another had not finished.
class EWinLoaderBusy : public Exception {
 public:
  EWinLoaderBusy() : Exception("Операция уже выполняется") {}
};

struct TWinLoaderParamsRec {
  std::string ImageFileName;
  uint8_t DeviceID = 0;
  int32_t PauseBeforeLoad = 1000;
  int32_t BlockTimeout = 2000;
  int32_t MaxRepeatCount = 5;
  int32_t WaitBootMeTimeout = 2000;
  // Asked for in the TFTP write request; the terminal's answer decides (8 to 65464, else 512).
  int32_t TftpBlockSize = 512;
};

class TWinLoader {
 public:
  using TNotifyEvent = std::function<void(TWinLoader* sender)>;

  TWinLoader();
  ~TWinLoader();
  TWinLoader(const TWinLoader&) = delete;
  TWinLoader& operator=(const TWinLoader&) = delete;

  // Never raises: the outcome is in PortError and PortStatus.
  void OpenPort(int32_t number);
  void ClosePort();
  bool IsPortOpen() const;
  int32_t PortNumber() const;

  // timeout: the full format's, ms (below 1: FormatFlashTimeout's default). Both starts
  // raise EWinLoaderBusy while the other job (or the same) has not finished. A stop that
  // comes before the job's thread has begun holds: the job ends stopped at its first step.
  void StartFormat(int32_t timeout, bool fullFormat);
  void StopFormat();
  void StartLoad(const TWinLoaderParamsRec& params);
  void StopLoad();
  // The load's own check of the image (TPosImage), alone: raises what the load would end
  // with. The pages and vorlink-cli call it before the menu formats or loads anything, so a
  // damaged image never leaves a terminal formatted without a system.
  static void CheckImage(const std::string& fileName);
  bool GetRunning() const { return Running.load(std::memory_order_acquire); }

  // The current or last job ("wince" for a load, "wince-format"), whole once its end
  // handler has run; it goes to the journal then.
  const TRunRecord& GetRunRecord() const { return Record; }

  TLoaderMenu& GetMenu() { return *Menu; }
  TTrivialFTP& GetTrivialFTP() { return TrivialFTP; }
  TBootMeWaiter& GetBootMeWaiter() { return BootMeWaiter; }

  uint16_t Serial = 0;
  std::string PortError;
  TTaskState TaskState;
  TWinLoaderParamsRec Params;
  std::string PortStatus;
  TNotifyEvent OnMenuReady;
  TNotifyEvent OnLoadFinished;
  TNotifyEvent OnFormatFinished;
  // Runs first on each job's thread, before the job's first step (tests hold a job there).
  std::function<void()> OnJobThreadBegin;

 private:
  void MenuStateChanged(TLoaderMenu* sender);
  // A job whose result is in TaskState but whose end handler has not run yet: that end is
  // handled now (waiting for its thread, the queue drained). Raises while a job runs.
  void EndFinishedJob();
  // Starts TaskState with maximum and message here, so that a stop from now on holds, then
  // runs body on a new thread held in thread; its end clears Running and raises finished.
  void StartJob(std::unique_ptr<TNotifyThread>& thread, void (TWinLoader::*body)(),
                TNotifyEvent TWinLoader::*finished, TRunRecord record, int32_t maximum,
                const char* message);
  // On the job's thread: what the boot menu shows of the terminal.
  void RecordTerminal();
  void DoLoad();
  void DoFormat();
  TLogger& GetLogger() { return Logger.Get(); }

  TAsyncSerialPort* Port = nullptr;  // lives as long as Menu's reference to it
  std::unique_ptr<TLoaderMenu> Menu;
  TTrivialFTP TrivialFTP{TaskState};
  TBootMeWaiter BootMeWaiter;
  std::unique_ptr<TNotifyThread> LoadThread;
  std::unique_ptr<TNotifyThread> FormatThread;
  uint32_t FormatTimeout = 0;
  bool FullFormat = false;
  std::atomic<bool> Running{false};
  TRunRecord Record;  // the job writes it on its thread, the end handler after the job
  bool StopRequested = false;
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);  // for calls posted to the GUI thread
  TLoggerHolder Logger{"TWinLoader"};
};

TWinLoader& GetWinLoader();
