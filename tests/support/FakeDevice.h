#pragma once
// A scripted stand-in for the command-protocol devices: it records every call in order,
// keeps written blocks in a flash map, and runs a hook at the start of each command that
// may raise (a device error) or block until Cancel (a read waiting on a silent line).
// Like the driver, a command clears the cancel mark when it starts, so a Cancel that lands
// between two commands is lost.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bootloader/LoadDeviceIntf.h"
#include "bootloader/SearchDeviceIntf.h"
#include "bootloader/WorkDeviceIntf.h"
#include "bootloader/untError.h"
#include "comm/TaskState.h"
#include "core/Exceptions.h"

namespace jobstest {

class TFakeDevice : public ILoadDevice, public ISearchDevice, public IWorkDevice {
 public:
  // call: "EraseBlock 3", "WriteBlock 256", "ReadBlock 0", "CheckConnection", "GetDeviceInfo",
  // "ReadDeviceID", "ReadVersion".
  using THook = std::function<void(TFakeDevice& device, const std::string& call)>;

  THook OnCommand;
  // The task state whose message each command records (what the page would show then).
  TTaskState* Watch = nullptr;
  std::string DeviceInfo = "fake device";
  // ReadDeviceID and ReadVersion answer as the boot ROM does, or (false) with code 3 as the
  // power board's loader does.
  bool AnswersAsBootRom = true;
  // A block that reads back with byte 64 changed (a flash that does not keep it).
  int32_t CorruptBlock = -1;
  TDeviceBaudRates Rates{2400, 4800, 9600, 19200, 38400, 57600, 115200};

  std::vector<std::string> Calls() {
    std::lock_guard lock(Lock);
    return CallLog;
  }
  // The calls whose text starts with prefix.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> result;
    for (const std::string& c : Calls())
      if (c.compare(0, prefix.size(), prefix) == 0) result.push_back(c);
    return result;
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(Lock);
    return MessageLog;
  }
  std::map<int32_t, std::string> Flash() {
    std::lock_guard lock(Lock);
    return Blocks;
  }
  int CancelCount() const { return Cancels.load(); }

  // For hooks: waits for Cancel, then raises EAbort as a cancelled port read does. Gives up
  // after 10 s with another error, so that a missing Cancel fails the test, not hangs it.
  void BlockUntilCancelled() {
    std::unique_lock lock(Lock);
    Blocked = true;
    CancelSignal.notify_all();
    bool cancelled = CancelSignal.wait_for(lock, std::chrono::seconds(10), [&] { return Cancelled; });
    Blocked = false;
    if (!cancelled) throw Exception("fake: never cancelled");
    throw EAbort();
  }
  // Waits until a command blocks in BlockUntilCancelled.
  bool WaitBlocked(int timeoutMs) {
    std::unique_lock lock(Lock);
    return CancelSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return Blocked; });
  }

  // ILoadDevice and ISearchDevice
  std::string GetLastCommand() const override { return ""; }
  std::string GetLastAnswer() const override { return ""; }
  std::string GetLastErrorText() const override { return ""; }
  int32_t GetLastErrorCode() const override { return 0; }
  int32_t GetErrorCount() const override { return 0; }
  int32_t GetTimeout() const override { return Timeout; }
  void SetTimeout(int32_t value) override { Timeout = value, Record("SetTimeout " + std::to_string(value)); }
  int32_t GetPageSize() const override { return PageSize; }
  void SetPageSize(int32_t value) override { PageSize = value, Record("SetPageSize " + std::to_string(value)); }
  int32_t GetBlockSize() const override { return BlockSize; }
  void SetBlockSize(int32_t value) override { BlockSize = value; }
  int32_t GetBaudRate() const override { return BaudRate; }
  void SetBaudRate(int32_t value) override { BaudRate = value, Record("SetBaudRate " + std::to_string(value)); }
  int32_t GetPortNumber() const override { return PortNumber; }
  void SetPortNumber(int32_t value) override {
    PortNumber = value, Record("SetPortNumber " + std::to_string(value));
  }
  int32_t GetMaxRepeatCount() const override { return MaxRepeatCount; }
  void SetMaxRepeatCount(int32_t value) override {
    MaxRepeatCount = value, Record("SetMaxRepeatCount " + std::to_string(value));
  }
  void ResetCounters() override { Record("ResetCounters"); }
  void Cancel() override {
    ++Cancels;
    std::lock_guard lock(Lock);
    Cancelled = true;
    CancelSignal.notify_all();
  }
  void CheckConnection() override { Command("CheckConnection"); }
  void Disconnect() override { Record("Disconnect"); }
  int32_t ReadDeviceID() override {
    Command("ReadDeviceID");
    if (!AnswersAsBootRom) throw EDriverError(3, "3, Команда не поддерживается в данной реализации КУ ТРК");
    return 0x4B560007;
  }
  void ReadVersion(std::string& version) override {
    Command("ReadVersion");
    if (!AnswersAsBootRom) throw EDriverError(3, "3, Команда не поддерживается в данной реализации КУ ТРК");
    version = "JTAG MODE";
  }
  void GetDeviceInfo(std::string& info) override {
    Command("GetDeviceInfo");
    info = DeviceInfo;
  }
  void WriteBaudRate(int32_t) override {}
  void EraseBlock(int32_t number) override { Command("EraseBlock " + std::to_string(number)); }
  void ReadBlock(int32_t number, std::string& data) override {
    Command("ReadBlock " + std::to_string(number));
    std::lock_guard lock(Lock);
    auto it = Blocks.find(number);
    data = it == Blocks.end() ? std::string(static_cast<size_t>(BlockSize), '\xFF') : it->second;
    if (number == CorruptBlock) data[64] = static_cast<char>(data[64] ^ 1);
  }
  void ReadEEPROM(int32_t, std::string& data) override { data.clear(); }
  int32_t GetBlockCount(int32_t length) const override {
    return (length + PageSize - 1) / PageSize * (PageSize / BlockSize);
  }
  void WriteBlock(int32_t number, const std::string& data) override {
    Command("WriteBlock " + std::to_string(number));
    std::lock_guard lock(Lock);
    Blocks[number] = data;
  }
  void WriteEEPROM(int32_t, const std::string&) override {}
  void GetBlockData(const std::string& data, int32_t index, std::string& block) const override {
    const size_t start = static_cast<size_t>(index) * static_cast<size_t>(BlockSize);
    block = start < data.size() ? data.substr(start, static_cast<size_t>(BlockSize)) : std::string();
    block.append(static_cast<size_t>(BlockSize) - block.size(), '\xFF');
  }
  void GetBaudRates(TDeviceBaudRates& rates) const override { rates = Rates; }
  int32_t GetBaudRateIndex(int32_t) const override { return -1; }

 private:
  void Record(const std::string& call) {
    std::lock_guard lock(Lock);
    CallLog.push_back(call);
  }
  void Command(const std::string& call) {
    {
      std::lock_guard lock(Lock);
      Cancelled = false;
      CallLog.push_back(call);
      MessageLog.push_back(Watch ? Watch->GetMessage() : std::string());
    }
    if (OnCommand) OnCommand(*this, call);
  }

  int32_t Timeout = 0, PageSize = 512, BlockSize = 128, BaudRate = 9600, PortNumber = 1, MaxRepeatCount = 3;
  std::mutex Lock;
  std::condition_variable CancelSignal;
  bool Cancelled = false;
  bool Blocked = false;
  std::atomic<int> Cancels{0};
  std::vector<std::string> CallLog;
  std::vector<std::string> MessageLog;
  std::map<int32_t, std::string> Blocks;
};

}  // namespace jobstest
