/*
 * Takes one Windows CE terminal from a closed port to a loaded image in small steps: a call of
 * Step() looks at the current phase, starts or checks its work and returns. The phases go Open,
 * Menu, Settings, Format (left out when the format mode is "none") and Load; success, failure and
 * stop alike go through End() to Done. The menu settings wait for the console, so they run on a
 * thread that shares Stopped, Target and the loader's menu with the job and hands its outcome back
 * through Error and Done. That thread has to be joined before the loader is destroyed.
 */
#include "cli/CliWince.h"

#include <atomic>
#include <thread>

#include "cli/CliDevice.h"
#include "comm/TaskState.h"
#include "core/Exceptions.h"
#include "platform/Platform.h"

void ApplyWinceMenuSettings(TLoaderMenu& menu, const TWinceTarget& target, const std::function<bool()>& stopped) {
  auto check = [&] {
    if (stopped()) throw EAbort();
  };
  check();
  menu.SetDHCP(target.Dhcp);
  check();
  // With DHCP on, Ip and Mask are not read at all.
  if (!target.Dhcp) menu.SetIPAddress(target.Ip, target.Mask);
  check();
  menu.SetMACSerial(target.Serial);
  check();
  menu.SelectW();
}

// The menu steps run on a thread of their own: each waits for the console's answer, and the
// other terminals of the bench go on meanwhile.
struct TWinceSettingsRun {
  std::thread Thread;
  std::atomic<bool> Done{false};
  std::string Error;  // written before Done
  // Blocks until the thread is through: destroying a joinable std::thread would terminate the
  // program, and the thread still writes Error and Done into this object.
  ~TWinceSettingsRun() {
    if (Thread.joinable()) Thread.join();
  }
};

namespace {
constexpr const char* kCancelled = "Операция отменена";
}

TCliWinceJob::TCliWinceJob(const TWinceTarget& target, const TWinceRunSetup& setup)
    : TCliPortJob(target.Port), Target(target), Setup(setup) {
  Loader.GetMenu().MenuTimeout = setup.MenuTimeout;
  Loader.GetMenu().MenuLineTimeout = setup.MenuLineTimeout;
  Loader.OnMenuReady = [this](TWinLoader*) { MenuReady = true; };
  ImageBytes = CliFileSize(setup.Load.ImageFileName);
}

TCliWinceJob::~TCliWinceJob() {
  Settings.reset();  // a menu step cut short by a stop ends at its next poll
  Loader.OnMenuReady = nullptr;
  Loader.ClosePort();
}

void TCliWinceJob::End(const std::string& message, bool success) {
  // The port stays open while a menu step still runs on it; the destructor closes it then.
  if (!Settings) Loader.ClosePort();
  FinalMessage = message;
  Success = success;
  // Saved before Phase is overwritten, since Shown() needs the phase the work ended in.
  EndedIn = Phase;
  Phase = TPhase::Done;
}

void TCliWinceJob::StartLoad() {
  Loader.Serial = Target.Serial;
  Loader.StartLoad(Setup.Load);
  Phase = TPhase::Load;
}

void TCliWinceJob::Step() {
  switch (Phase) {
    case TPhase::Open:
      Loader.GetMenu().Reset();
      Loader.OpenPort(Target.Port);
      if (!Loader.IsPortOpen()) return End(Loader.PortError, false);
      MenuSince = platform::TickCount();
      Phase = TPhase::Menu;
      return;
    case TPhase::Menu:
      if (MenuReady) {
        Settings = std::make_shared<TWinceSettingsRun>();
        TWinceSettingsRun* run = Settings.get();
        run->Thread = std::thread([this, run] {
          try {
            ApplyWinceMenuSettings(Loader.GetMenu(), Target, [this] { return Stopped.load(); });
          } catch (const std::exception& e) {
            run->Error = e.what();
            // An empty Error means success to the Settings phase, so an exception without text
            // must not leave it empty.
            if (run->Error.empty()) run->Error = "Ошибка";
          }
          run->Done.store(true, std::memory_order_release);
        });
        Phase = TPhase::Settings;
      } else if (Setup.MenuWaitMs > 0 &&
                 platform::TickCount() - MenuSince > static_cast<uint32_t>(Setup.MenuWaitMs)) {
        End("Нет ответа от устройства по COM-порту", false);
      }
      return;
    case TPhase::Settings: {
      // The acquire pairs with the thread's release store, so Error, a plain string, is complete
      // once Done reads true.
      if (!Settings->Done.load(std::memory_order_acquire)) return;
      // Copied first, because the reset destroys the run that holds it. The reset also lets End()
      // close the port, which it leaves open while Settings is set.
      const std::string error = Settings->Error;
      Settings.reset();
      if (!error.empty()) return End(error, false);
      if (Setup.FormatMode == "none") return StartLoad();
      Loader.StartFormat(Setup.FormatTimeout, Setup.FormatMode == "full");
      Phase = TPhase::Format;
      return;
    }
    case TPhase::Format:
      if (Loader.GetRunning()) return;
      if (!Loader.TaskState.GetSuccess()) return End(Loader.TaskState.GetMessage(), false);
      return StartLoad();
    case TPhase::Load:
      if (Loader.GetRunning()) return;
      return End(Loader.TaskState.GetMessage(), Loader.TaskState.GetSuccess());
    case TPhase::Done:
      return;
  }
}

void TCliWinceJob::Stop() {
  // Set before anything else, so that the menu thread, once its current step returns, throws at
  // its next check instead of starting another step.
  Stopped.store(true);
  switch (Phase) {
    case TPhase::Settings:
      // A step writing to the console ends at once, one waiting for its answer at its next
      // poll.
      Loader.GetMenu().Stop();
      Loader.GetMenu().CancelIO();
      return End(kCancelled, false);
    case TPhase::Format:
      Loader.StopFormat();
      return End(Loader.TaskState.GetMessage(), false);
    case TPhase::Load:
      Loader.StopLoad();
      return End(Loader.TaskState.GetMessage(), false);
    case TPhase::Done:
      return;
    default:
      return End(kCancelled, false);
  }
}

std::string TCliWinceJob::Task() {
  switch (Shown()) {
    case TPhase::Open:
    case TPhase::Menu: return "ожидание меню";
    case TPhase::Settings: return "настройка";
    case TPhase::Format: return "форматирование";
    case TPhase::Load: return "загрузка";
    case TPhase::Done: break;
  }
  return "Windows CE";
}

TTaskState* TCliWinceJob::State() {
  // Null in the phases before the format, which have no loader task to show progress for.
  return Shown() == TPhase::Format || Shown() == TPhase::Load ? &Loader.TaskState : nullptr;
}

std::string TCliWinceJob::Message() {
  switch (Phase) {
    case TPhase::Open:
    case TPhase::Menu: return "Выключите и включите устройство.";
    case TPhase::Settings: return "Устройство готово";
    case TPhase::Format:
    case TPhase::Load: return Loader.TaskState.GetMessage();
    case TPhase::Done: break;
  }
  return FinalMessage;
}

int64_t TCliWinceJob::TotalBytes() { return Shown() == TPhase::Load ? ImageBytes : 0; }
