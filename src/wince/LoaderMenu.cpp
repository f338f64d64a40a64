/*
 * Drives the boot loader's menu over the serial port. DataReceived gathers the bytes, hands
 * complete lines to the parser and moves State; an operation sets State, sends a key and polls
 * until the menu or a prompt has come. Params is filled only from what the terminal prints, so the
 * setters compare it with the wanted value after the reprint. Operations must run one at a time,
 * since they share State, Params and LastPrompt.
 */
#include "wince/LoaderMenu.h"

#include <chrono>
#include <thread>

#include "comm/Scanf.h"
#include "comm/TaskState.h"
#include "core/Format.h"
#include "platform/Platform.h"

namespace {

constexpr uint32_t kPollMs = 100;

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// Unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFFF0 and now 0x10 give
// 32 ms.
uint32_t Elapsed(uint32_t start) { return platform::TickCount() - start; }

void Sleep100() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

}  // namespace

// The cast matters for bytes from 128 up: as signed characters they would be negative and be
// trimmed like blanks.
std::string TrimMenuText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string TrimMenuTextRight(const std::string& s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(0, e);
}

// Tries dots, then colons. The second Clear wipes what the first pass may have stored before it
// met a wrong separator. Text that fits neither form raises nothing; bytes not reached stay zero.
void TMACHelper::FromString(const std::string& text, TSixBytes& b) {
  Clear(b);
  if (Scanf(text.c_str(), "%Hx.%Hx.%Hx.%Hx.%Hx.%Hx", {&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]}) == 6) return;
  Clear(b);
  Scanf(text.c_str(), "%Hx:%Hx:%Hx:%Hx:%Hx:%Hx", {&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]});
}

TLoaderMenu::TLoaderMenu(ISerialPortPtr port, TTaskState& taskState) : Port(std::move(port)), TaskState(taskState) {
  Port->SetOnRxChar([this](ISerialPort* sender, int32_t count) { DataReceived(sender, count); });
}

// The handler captures this, so it must be gone before the object is, in case the port lives on.
TLoaderMenu::~TLoaderMenu() { Port->SetOnRxChar(nullptr); }

void TLoaderMenu::SendText(const std::string& text) {
  GetLogger().Debug("-> " + text);
  Port->Write(text);
}

// OnStateChange runs on the thread that changes the state, and not at all when the state stays the
// same. From DataReceived it runs with BufferLock held, so a handler must not call Reset or
// BufferSize: the mutex is not recursive.
void TLoaderMenu::SetState(TMenuState state) {
  if (State.load(std::memory_order_acquire) == state) return;
  State.store(state, std::memory_order_release);
  if (OnStateChange) OnStateChange(this);
}

size_t TLoaderMenu::BufferSize() {
  std::lock_guard lock(BufferLock);
  return Buffer.size();
}

void TLoaderMenu::DataReceived(ISerialPort*, int32_t count) {
  if (count <= 0) return;
  std::string data;
  Port->Read(data, count);
  std::lock_guard lock(BufferLock);
  Buffer += data;

  std::string last;
  bool any = false;
  size_t start = 0;
  // Handles each complete line and leaves the unfinished tail in Buffer for the next call.
  for (size_t lf = Buffer.find('\n'); lf != std::string::npos; lf = Buffer.find('\n', start)) {
    last = Buffer.substr(start, lf - start);
    any = true;
    ProcessLine(last);
    start = lf + 1;
  }
  Buffer.erase(0, start);
  if (any && !last.empty()) GetLogger().Debug("<- " + TrimMenuTextRight(last));

  // Prompts end without a line feed, so they are sought in the tail. The state is read afresh
  // because a line above may have changed it: the menu's title and its selection prompt can come
  // in one portion.
  switch (GetState()) {
    case msMenuPrint:
      if (Contains(Buffer, "Enter your selection:")) {
        GetLogger().Debug("<- " + TrimMenuTextRight(Buffer));
        Buffer.clear();
        SetState(msMenuActive);
      }
      break;
    case stWaitLine: {
      std::string trimmed = TrimMenuText(Buffer);
      // The colon shows that the prompt is complete; a part such as "Enter IP addr" waits in
      // Buffer for the rest.
      if (!trimmed.empty() && Contains(trimmed, ":")) {
        Buffer.clear();
        LastPrompt = trimmed;
        SetState(msMenuPrint);
      }
      break;
    }
    default:
      break;
  }
  if (Buffer.size() > kMaxBuffer) Buffer.erase(0, Buffer.size() - kMaxBuffer);
}

void TLoaderMenu::ProcessLine(const std::string& line) {
  switch (GetState()) {
    case msNone:
      // The space does not change the state: lines are taken as settings only after the menu's
      // title has been seen.
      if (Contains(line, "[SPACE] to enter boot monitor")) SendText(" ");
      if (Contains(line, "Ethernet Boot Loader Configuration")) SetState(msMenuPrint);
      break;
    case msMenuPrint:
      ParseMenuLine(line);
      break;
    default:
      break;
  }
}

void TLoaderMenu::ParseMenuLine(const std::string& line) {
  size_t blank = line.find(' ');
  std::string rest = blank == std::string::npos ? line : line.substr(blank + 1);
  size_t colon = rest.find(':');
  if (colon == std::string::npos) return;  // an empty name matches nothing
  const std::string name = TrimMenuText(rest.substr(0, colon));
  const std::string value = TrimMenuText(rest.substr(colon + 1));
  TLoaderParams& p = Params;
  if (name == "IP address")
    p.IPAddress = value;
  else if (name == "Subnet mask")
    p.SubnetMask = value;
  else if (name == "Boot delay") {
    // The first word as a decimal number; anything else leaves the old value.
    std::string word = TrimMenuText(value.substr(0, value.find(' ')));
    // Nine digits at most keep std::stoi in range: 999999999 is below 2147483647.
    if (!word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string::npos)
      p.BootDelay = std::stoi(word);
  } else if (name == "DHCP")
    p.DHCPEnabled = value == "ENABLED";
  else if (name == "Startup image")
    p.LaunchExisting = value == "LAUNCH EXISTING";
  else if (name == "Program RAM image into Boot Media")
    p.ProgramRAMImage = value == "ENABLED";
  else if (name == "MAC address")
    TMACHelper::FromString(value, p.MAC);
  else if (name == "Kernel Debugger")
    p.KernelDebugger = value == "ENABLED";
  else if (name == "Support BinFS")
    p.SupportBinFS = value == "ENABLED";
  else if (name == "Set UDID")
    TUDIDHelper::FromString(value, p.UDID);
  else if (name == "USB")
    p.USB = value == "ON";
}

void TLoaderMenu::Reset() {
  Stopped.store(false, std::memory_order_release);
  {
    // The lock ends before SetState, so here OnStateChange runs without it.
    std::lock_guard lock(BufferLock);
    Buffer.clear();
  }
  SetState(msNone);
}

void TLoaderMenu::RequestMenu() {
  SendText("\r");
  SendText("0");
}

// The state is tested first, so one already reached returns even after a stop or a late poll. The
// time-out is noticed up to about one poll late.
void TLoaderMenu::WaitForState(TMenuState state, uint32_t timeout, bool progress) {
  const uint32_t start = platform::TickCount();
  while (GetState() != state) {
    CheckStopped();
    if (progress) TaskState.CheckTerminated();
    if (Elapsed(start) > timeout) throw ELoaderMenuTimeout();
    Sleep100();
    if (progress) TaskState.SetPosition(static_cast<int32_t>(Elapsed(start)));
  }
}

void TLoaderMenu::CheckStopped() const {
  if (Stopped.load(std::memory_order_acquire)) throw EAbort();
}

void TLoaderMenu::WaitState(TMenuState state, uint32_t timeout) { WaitForState(state, timeout, false); }

void TLoaderMenu::WaitStateProgress(TMenuState state, uint32_t timeout) { WaitForState(state, timeout, true); }

// Neither a time-out nor a wrong prompt raises here; a mismatch is logged and the dialogue goes
// on. The setters find a failed change later, when they check Params.
void TLoaderMenu::WaitPrompt(const std::string& expected, uint32_t timeout) {
  const uint32_t start = platform::TickCount();
  while (GetState() != msMenuPrint && Elapsed(start) <= timeout) {
    CheckStopped();
    Sleep100();
  }
  // LastPrompt is written by the event thread before it set msMenuPrint.
  GetLogger().Debug("<- " + LastPrompt);
  if (LastPrompt.find(expected) == std::string::npos)
    GetLogger().Error("Принято: " + LastPrompt + "; Ожидалось: " + expected);
}

void TLoaderMenu::EnsureMenu() {
  // Every step starts here: after a stop none sends another key, even to a menu that is
  // already up (its wait alone would notice the stop only once the console lags).
  CheckStopped();
  if (GetState() == msMenuActive) return;
  RequestMenu();
  WaitState(msMenuActive, MenuTimeout);
}

void TLoaderMenu::RaiseSetParam(const std::string& name) { throw ELoaderMenuSetParam(name); }

// The key flips the setting, so it is sent only when the shown value differs. shown must stay a
// reference into Params: after the wait it reads the reprinted value, where a copy would still
// hold the old one.
void TLoaderMenu::ToggleAndCheck(const char* key, bool wanted, const bool& shown, const char* name) {
  EnsureMenu();
  if (shown == wanted) return;
  // Must come before the key: with msMenuActive still set, the wait below would return at once and
  // check the old value.
  SetState(msMenuPrint);
  SendText(key);
  WaitState(msMenuActive, MenuTimeout);
  if (shown != wanted) RaiseSetParam(name);
}

void TLoaderMenu::SetDHCP(bool enabled) { ToggleAndCheck("3", enabled, Params.DHCPEnabled, "DHCP enabled"); }

void TLoaderMenu::SetSupportBinFS(bool enabled) {
  ToggleAndCheck("B", enabled, Params.SupportBinFS, "Support BinFS");
}

void TLoaderMenu::SetUSB(bool enabled) { ToggleAndCheck("Z", enabled, Params.USB, "USB"); }

void TLoaderMenu::SetIPAddress(const std::string& ip, const std::string& mask) {
  EnsureMenu();
  if (Params.IPAddress == ip && Params.SubnetMask == mask) return;
  SetState(stWaitLine);
  SendText("1");
  WaitPrompt("Enter IP address, or CR for default", MenuLineTimeout);
  // Set again because the first prompt has moved the state to msMenuPrint, which would satisfy the
  // next WaitPrompt at once.
  SetState(stWaitLine);
  SendText(ip + "\r");
  WaitPrompt("Enter Subnet Masks, or CR for default", MenuLineTimeout);
  // No SetState here: the second prompt has left msMenuPrint, the state in which the reprinted
  // menu is parsed.
  SendText(mask + "\r");
  WaitState(msMenuActive, MenuTimeout);
  if (Params.IPAddress != ip) RaiseSetParam("IP Address");
  if (Params.SubnetMask != mask) RaiseSetParam("Subnet mask");
}

// The last two bytes, high one first: 02 and 1F give 2 * 256 + 31 = 543.
uint32_t TLoaderMenu::MACSerial() const { return Params.MAC[4] * 256u + Params.MAC[5]; }

void TLoaderMenu::SetMACSerial(uint32_t serial) {
  EnsureMenu();
  if (MACSerial() == serial) return;
  SetState(stWaitLine);
  SendText("7");
  WaitPrompt("Enter new MAC address in hexadecimal", MenuLineTimeout);
  // 543 goes out as "02.1f". A serial above 65535 loses its high bits here and then fails the
  // check below, as MACSerial cannot exceed 65535.
  SendText(Format("%.2x.%.2x\r", (serial / 256) & 0xFF, serial % 256));
  WaitState(msMenuActive, MenuTimeout);
  if (MACSerial() != serial) RaiseSetParam("MAC Address");
}

void TLoaderMenu::SelectW() {
  EnsureMenu();
  SetState(msMenuPrint);
  SendText("W");
  WaitState(msMenuActive, MenuTimeout);
}

void TLoaderMenu::LowLevelFormat() {
  EnsureMenu();
  SetState(msMenuPrint);
  SendText("F");
  WaitStateProgress(msMenuActive, MenuTimeout);
}

void TLoaderMenu::FormatFlash(uint32_t timeout) {
  EnsureMenu();
  // The same run goes on with a new scale: a stop that came during the low-level format
  // holds (a Start would clear it, and the full format would be waited out), and no "9".
  TaskState.CheckTerminated();
  // The scale is the time-out itself, because the wait reports milliseconds: 15000 of 60000 shows
  // a quarter.
  TaskState.SetMaximum(static_cast<int32_t>(timeout));
  TaskState.SetPosition(0);
  TaskState.SetMessage("Идет процесс форматирования...");
  SetState(msMenuPrint);
  SendText("9");
  WaitStateProgress(msMenuActive, timeout);
}

// Returns without waiting. The state stays msMenuPrint until a menu appears, so a later EnsureMenu
// asks for it again.
void TLoaderMenu::StartDownload() {
  EnsureMenu();
  SetState(msMenuPrint);
  SendText("X");
}

void TLoaderMenu::CancelIO() { Port->Cancel(); }
