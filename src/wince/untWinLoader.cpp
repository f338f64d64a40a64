#include "wince/untWinLoader.h"

#include <algorithm>
#include <chrono>
#include <istream>
#include <streambuf>
#include <thread>

#include "comm/AsyncSerialPort.h"
#include "comm/MainThreadQueue.h"
#include "core/Format.h"
#include "core/LogFile.h"
#include "core/WaitBound.h"
#include "platform/Platform.h"
#include "wince/IpAdapter.h"
#include "wince/PosImage.h"

namespace {

constexpr int32_t kConsoleBaudRate = 115200;

// A read-only stream over bytes held elsewhere: the image is sent without a second copy.
class TMemoryStreamBuf : public std::streambuf {
 public:
  TMemoryStreamBuf(const char* data, size_t size) {
    char* p = const_cast<char*>(data);
    setg(p, p, p + size);
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    char* base = eback();
    off_type target = dir == std::ios_base::beg ? off : dir == std::ios_base::cur ? (gptr() - base) + off
                                                                                  : (egptr() - base) + off;
    if (target < 0 || target > egptr() - base) return pos_type(off_type(-1));
    setg(base, base + target, egptr());
    return pos_type(target);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
    return seekoff(off_type(pos), std::ios_base::beg, mode);
  }
};

}  // namespace

TWinLoader::TWinLoader() {
  // Both outlive the loader: they are made first, so they are destroyed after it.
  GetLogFile();
  GetMainThreadQueue();
  auto port = std::make_shared<TAsyncSerialPort>();
  Port = port.get();
  Menu = std::make_unique<TLoaderMenu>(port, TaskState);
  Menu->OnStateChange = [this](TLoaderMenu* sender) { MenuStateChanged(sender); };
}

TWinLoader::~TWinLoader() {
  LoadThread.reset();
  FormatThread.reset();
  // The port's event thread calls into the menu and from there into the loader: it ends
  // before anything it reaches is taken apart.
  if (Port) Port->Close();
  Alive.reset();
  Menu->OnStateChange = nullptr;
  Port = nullptr;
}

void TWinLoader::MenuStateChanged(TLoaderMenu* sender) {
  // Runs on the port's event thread; the page hears of it on the GUI thread.
  if (sender->GetState() != msMenuActive) return;
  // A call still queued when the loader is gone is dropped (both run on the GUI thread).
  GetMainThreadQueue().Post([this, alive = std::weak_ptr<bool>(Alive)] {
    if (alive.lock() && OnMenuReady) OnMenuReady(this);
  });
}

void TWinLoader::OpenPort(int32_t number) {
  try {
    Port->SetPortNumber(number);
    Port->SetBaudRate(kConsoleBaudRate);
    Port->Open();
    Menu->RequestMenu();
    PortError = "Ошибок нет";
    PortStatus = Format("Порт COM%d открыт", number);
  } catch (const std::exception& e) {
    PortError = e.what();
    PortStatus = Format("Ошибка при открытии порта COM%d", number);
  }
}

void TWinLoader::ClosePort() { Port->Close(); }

bool TWinLoader::IsPortOpen() const { return Port->IsOpen(); }

int32_t TWinLoader::PortNumber() const { return Port->GetPortNumber(); }

void TWinLoader::EndFinishedJob() {
  if (!GetRunning()) return;
  if (!TaskState.GetFinished()) throw EWinLoaderBusy();
  // Only the job's last moments and its end handler are left: freeing its thread waits for
  // them (draining the queue), so its record and finished event come before the new job.
  LoadThread.reset();
  FormatThread.reset();
}

void TWinLoader::StartJob(std::unique_ptr<TNotifyThread>& thread, void (TWinLoader::*body)(),
                          TNotifyEvent TWinLoader::*finished, TRunRecord record, int32_t maximum,
                          const char* message) {
  thread.reset();
  Record = std::move(record);
  Record.Serial = std::to_string(Serial);
  StopRequested = false;
  thread = std::make_unique<TNotifyThread>([this, body](TNotifyThread*) {
    if (OnJobThreadBegin) OnJobThreadBegin();
    (this->*body)();
  });
  // The handler is looked up when the job ends, not when it starts.
  thread->OnTerminate = [this, finished](TNotifyThread*) {
    Running.store(false, std::memory_order_release);
    EndRunRecord(Record, TaskState.GetSuccess(), StopRequested, TaskState.GetMessage());
    AppendRunRecord(Record);
    if (this->*finished) (this->*finished)(this);
  };
  // Started here, not by the job: a stop from now on finds a run to stop, and the page does
  // not take the last job's outcome for this one's.
  TaskState.Start(maximum);
  TaskState.SetMessage(message);
  Running.store(true, std::memory_order_release);
  try {
    thread->Resume();
  } catch (const std::exception& e) {
    // No thread (the system's limit): no job, and nothing left running for ever.
    Running.store(false, std::memory_order_release);
    thread.reset();
    TaskState.Finish(e.what(), false);
    throw;
  }
}

void TWinLoader::StartLoad(const TWinLoaderParamsRec& params) {
  EndFinishedJob();
  Params = params;
  TRunRecord record = BeginRunRecord("wince", Params.DeviceID, PortNumber(), kConsoleBaudRate);
  record.Files = {RunFileOf(Params.ImageFileName)};
  StartJob(LoadThread, &TWinLoader::DoLoad, &TWinLoader::OnLoadFinished, std::move(record), 0,
           "Ожидание \"Boot me...\"");
}

void TWinLoader::StartFormat(int32_t timeout, bool fullFormat) {
  EndFinishedJob();
  FormatTimeout = static_cast<uint32_t>(AtLeastOneOrDefault(timeout, "FormatFlashTimeout"));
  FullFormat = fullFormat;
  // The model is not known here: Params are the last load's, maybe another terminal's.
  StartJob(FormatThread, &TWinLoader::DoFormat, &TWinLoader::OnFormatFinished,
           BeginRunRecord("wince-format", 0, PortNumber(), kConsoleBaudRate), 1,
           "Выполняется низкоуровневое форматирование...");
}

void TWinLoader::StopLoad() {
  if (!GetRunning()) return;
  StopRequested = true;
  // A job that has delivered its result keeps it.
  TaskState.RequestStop("Операция прервана пользователем");
  TrivialFTP.Cancel();
  BootMeWaiter.Cancel();  // the waiter sees the stop at once, not after its attempt
  LoadThread.reset();     // waits for the end, draining the main-thread queue
}

void TWinLoader::StopFormat() {
  if (!GetRunning()) return;
  StopRequested = true;
  // A job that has delivered its result keeps it.
  TaskState.RequestStop("Операция прервана пользователем");
  Menu->CancelIO();
  if (FormatThread) FormatThread->Terminate();
  FormatThread.reset();
}

void TWinLoader::CheckImage(const std::string& fileName) {
  TPosImage image;
  image.LoadFromFile(fileName);
}

void TWinLoader::DoLoad() {
  try {
    // A stop that came before this thread began.
    TaskState.CheckTerminated();
    // Held by the job, not the loader: the image (up to 64 MiB) goes when the job ends.
    RecordTerminal();
    TPosImage image;
    image.LoadFromFile(Params.ImageFileName);
    // The file as it is on disk, before the stamp changes it in memory.
    Record.Files = {DescribeRunFile(Params.ImageFileName, image.Data, false)};

    const platform::LocalDateTime now = platform::Now();
    TImageStamp stamp;
    stamp.Serial = Serial;
    stamp.DeviceID = Params.DeviceID;
    stamp.Hour = static_cast<uint8_t>(now.Hour);
    stamp.Minute = static_cast<uint8_t>(now.Minute);
    stamp.Day = static_cast<uint8_t>(now.Day);
    stamp.Month = static_cast<uint8_t>(now.Month);
    stamp.Year = static_cast<uint8_t>((now.Year & 0xFF) - 208);
    image.ApplyStamp(stamp);

    Menu->SetUSB(false);
    Menu->SetSupportBinFS(true);
    Menu->StartDownload();
    // In slices, so that a stop during a long pause is taken at once.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Params.PauseBeforeLoad);
         std::chrono::steady_clock::now() < end;) {
      TaskState.CheckTerminated();
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          end - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
    }
    GetLogger().Debug("Начало загрузки...");

    TrivialFTP.BlockTimeout = AtLeastOneOrDefault(Params.BlockTimeout, "BlockTimeout");
    TrivialFTP.MaxRepeatCount = AtLeastOneOrDefault(Params.MaxRepeatCount, "MaxRepeatCount");
    TrivialFTP.BlockSize = InRangeOrDefault(Params.TftpBlockSize, "TftpBlockSize");
    BootMeWaiter.RepeatCount = TrivialFTP.MaxRepeatCount;
    // Only this terminal's BOOTME: the others of a bench announce themselves on the same port.
    BootMeWaiter.MAC = Menu->Params.MAC;
    BootMeWaiter.WaitBootMe(static_cast<uint32_t>(AtLeastOneOrDefault(Params.WaitBootMeTimeout, "WaitBootMeTimeout")),
                            TaskState);

    TaskState.SetMessage("Конфигурация сетевых параметров");
    const TSixBytes& mac = Menu->Params.MAC;
    SetStaticArpEntry(BootMeWaiter.DeviceIP, MACToStr(mac.size(), mac.data()));
    TrivialFTP.Host = BootMeWaiter.DeviceIP;
    TrivialFTP.Port = static_cast<uint16_t>(BootMeWaiter.DevicePort);

    // A stop that came after the BOOTME ends the job here, before the transfer opens its socket.
    TaskState.CheckTerminated();
    TMemoryStreamBuf buffer(image.Data.data(), image.Data.size());
    std::istream stream(&buffer);
    TrivialFTP.SendFile(stream, "boot.bin");

    if (TrivialFTP.GetAborted())
      TaskState.Finish("Операция прервана тользователем", false);
    else
      TaskState.Finish("Операция успешно завершена", true);
  } catch (const std::exception& e) {
    TaskState.Finish(std::string("Ошибка:  ") + e.what(), false);
    GetLogger().Error(e.what());
  }
}

void TWinLoader::DoFormat() {
  try {
    // A stop that came before this thread began: no "F" for the terminal.
    TaskState.CheckTerminated();
    RecordTerminal();
    Menu->LowLevelFormat();
    if (FullFormat) {
      Menu->FormatFlash(FormatTimeout);
      TaskState.Finish("Форматирование завершено", true);
    } else {
      TaskState.IncPosition(1);
      TaskState.Finish("Низкоуровневое форматирование завершено", true);
    }
  } catch (const std::exception& e) {
    TaskState.Finish(e.what(), false);
  }
}

void TWinLoader::RecordTerminal() {
  // The menu's settings are written while it prints, and it is quiet while a job runs.
  const TLoaderParams& menu = Menu->Params;
  Record.MAC = MACToStr(menu.MAC.size(), menu.MAC.data());
  Record.Address = menu.DHCPEnabled ? "DHCP" : menu.IPAddress + "/" + menu.SubnetMask;
}

TWinLoader& GetWinLoader() {
  static TWinLoader instance;
  return instance;
}
