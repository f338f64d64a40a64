#include "comm/DeviceSearchTask.h"

#include <algorithm>

#include "bootloader/untError.h"
#include "comm/MainThreadQueue.h"
#include "core/Exceptions.h"
#include "core/WaitBound.h"

namespace {
constexpr const char* kSearchingText = "идет поиск...";
}

TDeviceSearchTask::TDeviceSearchTask(TDeviceSearchTasks* owner, int32_t portNumber,
                                     const TSearchDeviceFactory& factory)
    : Owner(owner), Device(factory.CreateDevice()), PortNumber(portNumber) {
  if (Owner) Owner->List.push_back(this);
}

TDeviceSearchTask::~TDeviceSearchTask() {
  if (Owner) {
    auto& list = Owner->List;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  Thread.reset();
}

void TDeviceSearchTask::Start() {
  if (!GetSelected()) return;
  Thread.reset();
  State.SetText("");
  // The new run's flags are set here rather than by the probe thread, so that the watching
  // thread counts the task at once and a Stop right after Start is not undone.
  State.Reset();
  DeviceFound.store(false, std::memory_order_release);
  Thread = std::make_unique<TNotifyThread>([this](TNotifyThread*) { Probe(); });
  Thread->OnTerminate = [this](TNotifyThread*) { ProbeEnded(); };
  try {
    Thread->Resume();
  } catch (const std::exception& e) {
    // No thread (the system's limit): the task ends now, or the search would wait for ever.
    Thread.reset();
    State.Finish(std::string("Не удалось начать поиск: ") + e.what(), false);
  }
}

void TDeviceSearchTask::Probe() {
  TDeviceBaudRates rates;
  try {
    Device->GetBaudRates(rates);
  } catch (const std::exception& e) {
    State.Finish(e.what(), false);
    return;
  }
  for (size_t i = 0; i < rates.size(); ++i) {
    try {
      State.CheckStop();
      State.SetText(kSearchingText);
      SetBaudRate(rates[i]);
      Device->Disconnect();
      Device->SetPortNumber(PortNumber);
      Device->SetBaudRate(rates[i]);
      // The page's settings, read as their defaults below 1: a probe must end.
      Device->SetTimeout(AtLeastOneOrDefault(Timeout, "JSearchTimeout"));
      Device->SetMaxRepeatCount(AtLeastOneOrDefault(MaxRepeatCount, "MaxRepeatCount"));
      try {
        Device->CheckConnection();
      } catch (...) {
        Device->Disconnect();
        throw;
      }
      Device->Disconnect();
      std::string info;
      Device->GetDeviceInfo(info);
      State.Finish(info, true);
      return;
    } catch (const EDriverError& e) {
      if (e.Code == kErrPortDenied) {
        // A port the user may not open says so; held or missing ones are "порт недоступен".
        const bool plain = std::string(e.what()) == DriverErrorMessage(kErrPortDenied);
        State.Finish(plain ? "порт недоступен" : e.what(), false);
        return;
      }
      if (e.Code == kErrNoContact) {
        if (i + 1 < rates.size()) continue;
        State.Finish("не найдено", false);
        return;
      }
      State.Finish(std::string("связь есть. Ошибка: ") + e.what(), false);
      return;
    } catch (const EAbort&) {
      State.Finish(kSearchStoppedText, false);
      return;
    } catch (const std::exception& e) {
      State.Finish(e.what(), false);
      return;
    }
  }
  // No rates at all: nothing was probed.
  State.Finish("не найдено", false);
}

void TDeviceSearchTask::ProbeEnded() {
  try {
    Device->Disconnect();
  } catch (const std::exception&) {
    // The outcome stands; the port is closed with the device at the latest.
  }
  DeviceFound.store(State.GetDone() && State.GetFound(), std::memory_order_release);
}

void TDeviceSearchTask::Stop() {
  if (!GetSelected() || !IsRunning()) return;
  // A probe that has delivered its result first keeps it; one that succeeds after this
  // Finish is not taken.
  const bool stopped = State.Finish(kSearchStoppedText, false);
  if (stopped) DeviceFound.store(false, std::memory_order_release);
  Device->Cancel();
  TNotifyThread* thread = Thread.get();
  if (thread) {
    thread->Terminate();
    // A Cancel that lands between two commands is dropped when the next one starts, so it
    // is repeated until the probe has ended. Only the main thread joins (at the next Start
    // or in the destructor); any thread may wait, and the main thread keeps draining.
    GetMainThreadQueue().WaitUntil([&] {
      if (thread->GetEnded()) return true;
      Device->Cancel();
      return false;
    });
  }
  // The probe loop may have written "идет поиск..." after the Finish above.
  if (stopped) State.SetText(kSearchStoppedText);
}

TDeviceSearchTasks::~TDeviceSearchTasks() { Clear(); }

TDeviceSearchTask& TDeviceSearchTasks::Add(const TSearchDeviceFactory& factory, int32_t portNumber) {
  return *new TDeviceSearchTask(this, portNumber, factory);
}

void TDeviceSearchTasks::Clear() {
  while (!List.empty()) delete List.back();
}
