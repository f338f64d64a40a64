/*
 * Written keys are handled at once under Lock, on the writer's thread, and change the console's
 * settings there. The answer is cut into chunks and queued in Pending. The delivery thread moves
 * one chunk at a time to Inbound and calls the handler with the lock released, so the handler can
 * call Read and Write. A test sets the faults in TOptions, prints boot lines or noise itself, and
 * uses WaitQuiet before it looks at the results.
 */
#pragma once
// A serial port with a small EBoot console behind it, for the menu dialogue's tests. What
// the console prints arrives on a thread of its own, in small chunks, through OnRxChar, as
// the port's event thread delivers it. Faults: keys the console ignores, a missing value
// prompt, a selection prompt with a line end.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "comm/SerialPortInterface.h"
#include "core/Exceptions.h"
#include "core/Format.h"

class TFakeEbootPort : public ISerialPort {
 public:
  struct TOptions {
    std::set<char> IgnoredKeys{};      // keys that reprint the menu without changing anything
    bool NoValuePrompt = false;        // "1" and "7" print no prompt
    bool WrongIpPrompt = false;        // "1" asks with another text
    bool PromptWithLineEnd = false;    // "Enter your selection:" ends its line
    size_t Chunk = 7;                  // bytes per delivery
    bool Booting = false;              // waits for the blank of the boot prompt first
    bool FormatHangs = false;          // "F" and "9" never bring the menu back
    std::function<void()> OnDownload{};  // "X": the network download starts
  };

  TFakeEbootPort() : TFakeEbootPort(TOptions{}) {}
  // Booting is taken from the member Options, not from the parameter, which has been moved from by
  // then. Options must therefore stay declared before it. The thread starts in the body, when the
  // members it uses exist.
  explicit TFakeEbootPort(TOptions options) : Options(std::move(options)), Booting(Options.Booting) {
    Thread = std::thread([this] { Deliver(); });
  }
  ~TFakeEbootPort() override {
    {
      // Stop is set under the lock, so the thread cannot miss it between its check and its sleep.
      // Chunks still queued are dropped.
      std::lock_guard lock(Lock);
      Stop = true;
    }
    Wake.notify_all();
    Thread.join();
  }

  // The console's settings.
  bool Dhcp = true, BinFS = false, Usb = true;
  std::string Ip = "192.168.0.50", Mask = "255.255.255.0";
  uint8_t Mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

  void Write(const std::string& data) override {
    std::lock_guard lock(Lock);
    Written += data;
    // Key and the methods it calls expect Lock to be held and must not take it again, since
    // std::mutex is not recursive. The settings have changed when Write returns, while the answer
    // arrives later.
    for (char c : data) Key(c);
  }
  void Read(std::string& data, int32_t count) override {
    std::lock_guard lock(Lock);
    // Asking for more than has been delivered is an error and takes nothing out of the buffer.
    if (Inbound.size() < static_cast<size_t>(count)) throw Exception("short read");
    data = Inbound.substr(0, static_cast<size_t>(count));
    Inbound.erase(0, static_cast<size_t>(count));
  }
  TRxCharEvent GetOnRxChar() const override { return OnRx; }
  void SetOnRxChar(TRxCharEvent callback) override {
    std::lock_guard lock(Lock);
    OnRx = std::move(callback);
  }
  void Cancel() override { Cancelled = true; }

  // Text the console prints on its own (boot lines, noise).
  void Print(const std::string& text) {
    std::lock_guard lock(Lock);
    Out(text);
  }
  void Boot() { Print("EBOOT v2.1\r\nPress [SPACE] to enter boot monitor.\r\n"); }
  // Hands over the keys sent since the last call and clears them, so a test can check one step at
  // a time.
  std::string TakeWritten() {
    std::lock_guard lock(Lock);
    return std::exchange(Written, {});
  }
  void WaitQuiet() {
    std::unique_lock lock(Lock);
    // An empty queue is not enough: the handler may still be busy with the last chunk and may
    // queue more by answering it. Delivering covers that time.
    Idle.wait(lock, [&] { return Pending.empty() && !Delivering; });
  }
  std::atomic<bool> Cancelled{false};

 private:
  void Out(const std::string& text) {
    // With the default Chunk of 7, the 21 bytes of "Formatting flash...\r\n" arrive in three
    // pieces. Chunk must be at least 1, or this loop would not end. The caller holds Lock.
    for (size_t i = 0; i < text.size(); i += Options.Chunk) Pending.push_back(text.substr(i, Options.Chunk));
    Wake.notify_all();
  }
  std::string MenuText() {
    std::string m = "\r\nEthernet Boot Loader Configuration:\r\n\r\n";
    m += "0) IP address: " + Ip + "\r\n1) Subnet mask: " + Mask + "\r\n";
    m += "2) Boot delay: 5 seconds\r\n3) DHCP: " + std::string(Dhcp ? "ENABLED" : "DISABLED") + "\r\n";
    m += Format("7) MAC address: %.2X:%.2X:%.2X:%.2X:%.2X:%.2X\r\n", Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]);
    m += "B) Support BinFS: " + std::string(BinFS ? "ENABLED" : "DISABLED") + "\r\n";
    m += "Z) USB: " + std::string(Usb ? "ON" : "OFF") + "\r\n";
    m += "D) Download image now\r\n\r\nEnter your selection: ";
    if (Options.PromptWithLineEnd) m += "\r\n";
    return m;
  }
  // A key is read by the console's mode, in this order: part of a value, the wait at boot, a menu
  // choice. While a value is being typed, "1" is therefore a character and not the address item.
  void Key(char c) {
    if (!Field.empty() || Asking) {  // collecting a value
      if (c != '\r') {
        Value += c;
        Out(std::string(1, c));  // echo
        return;
      }
      Out("\r\n");
      Accept();
      return;
    }
    if (Booting) {
      // Before the boot prompt is answered, other keys are swallowed without an echo.
      if (c == ' ') {
        Booting = false;
        Out(MenuText());
      }
      return;
    }
    bool ignored = Options.IgnoredKeys.count(c) != 0;
    switch (c) {
      // These two only reprint the menu. A "\r" falls to the default and prints nothing, so "\r0"
      // brings exactly one menu.
      case '0': case 'W': Out(MenuText()); break;
      // An ignored key still reprints the menu, but with the old value, which is how a refused
      // setting looks to the dialogue.
      case '3': if (!ignored) Dhcp = !Dhcp; Out(MenuText()); break;
      case 'B': if (!ignored) BinFS = !BinFS; Out(MenuText()); break;
      case 'Z': if (!ignored) Usb = !Usb; Out(MenuText()); break;
      case 'F': case '9':
        Out(Options.FormatHangs ? "Formatting flash...\r\n" : "Formatting flash...\r\nDone.\r\n" + MenuText());
        break;
      case 'X':
        Out("Starting network download\r\n");
        // Called with Lock held on the writer's thread, so the callback must not use methods of
        // this port that take the lock.
        if (Options.OnDownload) Options.OnDownload();
        break;
      case '1': Ask("ip", Options.WrongIpPrompt ? "Type the address: " : "Enter IP address, or CR for default: "); break;
      case '7': Ask("mac", "Enter new MAC address in hexadecimal: "); break;
      default: break;
    }
  }
  void Ask(const std::string& field, const std::string& prompt) {
    Field = field;
    // Set even if the prompt is left out, so that the value is still collected.
    Asking = true;
    Value.clear();
    if (!Options.NoValuePrompt) Out("\r\n" + prompt);
  }
  // Ends a typed value. "1" takes two in a row: after the address Field becomes "mask", Asking
  // stays set, and the next line end stores the mask and prints the menu. An empty value keeps the
  // old one.
  void Accept() {
    bool ignored = false;
    if (Field == "ip") {
      ignored = Options.IgnoredKeys.count('1') != 0;
      if (!ignored && !Value.empty()) Ip = Value;
      Field = "mask";
      Value.clear();
      if (!Options.NoValuePrompt) Out("Enter Subnet Masks, or CR for default: ");
      return;
    }
    if (Field == "mask") {
      if (!Options.IgnoredKeys.count('1') && !Value.empty()) Mask = Value;
    } else if (Field == "mac") {
      unsigned a = 0, b = 0;
      // Takes the last two bytes in hexadecimal: "12.34" sets Mac[4] to 0x12 and Mac[5] to 0x34.
      // Input without both parts leaves the address unchanged.
      if (!Options.IgnoredKeys.count('7') && sscanf(Value.c_str(), "%2x.%2x", &a, &b) == 2) {
        Mac[4] = static_cast<uint8_t>(a);
        Mac[5] = static_cast<uint8_t>(b);
      }
    }
    Field.clear();
    Asking = false;
    Out(MenuText());
  }
  void Deliver() {
    std::unique_lock lock(Lock);
    for (;;) {
      Wake.wait(lock, [&] { return Stop || !Pending.empty(); });
      if (Stop) return;
      std::string chunk = std::move(Pending.front());
      Pending.pop_front();
      Inbound += chunk;
      Delivering = true;
      // The handler is copied under the lock and called without it, because Read locks again.
      // Replacing the handler meanwhile does not disturb this call.
      TRxCharEvent handler = OnRx;
      lock.unlock();
      if (handler) handler(this, static_cast<int32_t>(chunk.size()));
      lock.lock();
      Delivering = false;
      // Reached with the lock held again, so chunks queued by the handler are seen here and the
      // waiter is not woken too early.
      if (Pending.empty()) Idle.notify_all();
    }
  }

  TOptions Options;
  std::mutex Lock;
  std::condition_variable Wake, Idle;
  std::deque<std::string> Pending;
  std::string Inbound, Written, Field, Value;
  bool Booting;
  bool Asking = false, Stop = false, Delivering = false;
  TRxCharEvent OnRx;
  std::thread Thread;
};
