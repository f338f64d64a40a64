/*
 * Plays a terminal's boot loader on a serial line: start-up text, a countdown, a menu with
 * prompts, formatting and a network download. The state decides what a key or an expired timer
 * does: OnReceive feeds Key one character at a time, OnTimer moves the timed states on, and
 * PumpDownload brings a download's text and result back to the console. Settings are held twice,
 * in config, which the menu edits, and in stored, which Save fills from it and PowerOn copies
 * back. The console opens and closes the UDP socket and lends it to each download.
 */
#include "EBootConsole.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "SimOutput.h"
#include "core/Format.h"
#include "platform/Platform.h"

namespace sim {

namespace {

constexpr auto kPowerUp = std::chrono::milliseconds(150);
constexpr auto kBootLineGap = std::chrono::milliseconds(30);
constexpr auto kFormatDot = std::chrono::milliseconds(250);

const char* OnOff(bool on, const char* yes, const char* no) { return on ? yes : no; }

// "hh.hh" (the last two bytes) or six bytes joined by '.', ':' or '-'.
bool ParseMacAnswer(const std::string& text, std::array<uint8_t, 6>& mac) {
  // A value of -1 means that no digit of the current part has been read, so an empty answer or an
  // empty part, as in 12..34, is refused.
  std::vector<int> bytes;
  int value = -1;
  for (size_t i = 0; i <= text.size(); ++i) {
    // A separator is supplied after the last character, so the final part is stored by the same
    // branch as the others.
    char c = i < text.size() ? text[i] : '.';
    if (c == '.' || c == ':' || c == '-') {
      if (value < 0) return false;
      bytes.push_back(value);
      value = -1;
      continue;
    }
    int h = HexDigit(c);
    if (h < 0) return false;
    value = value < 0 ? h : value * 16 + h;
    // Checked at each digit, so a long part cannot overflow: 100 would be 256 and is refused,
    // while leading zeros do no harm.
    if (value > 255) return false;
  }
  // Two parts replace just the serial number bytes and leave the first four alone: 12.34 gives
  // 0x12 and 0x34, serial 4660.
  if (bytes.size() == 2) {
    mac[4] = static_cast<uint8_t>(bytes[0]);
    mac[5] = static_cast<uint8_t>(bytes[1]);
    return true;
  }
  if (bytes.size() == 6) {
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(bytes[i]);
    return true;
  }
  return false;
}

// Nonblocking: ends when nothing is left to read.
void DrainSocket(int fd) {
  char sink[2048];
  // An empty datagram returns 0 and must not end the loop. On a blocking socket this would hang
  // once the queue is empty.
  while (recv(fd, sink, sizeof sink, 0) >= 0) {
  }
}

uint32_t HostOrderIp(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

}  // namespace

EBootConsole::EBootConsole(Setup s)
    : options(*s.Options),
      own(*s.Own),
      baud(s.Baud),
      faults(std::move(s.Console)),
      netFaults(std::move(s.Net)),
      stateFile(std::move(s.StateFile)),
      log(s.Log) {
  // The PC's address is settled here, so a bad --udp-host stops the start instead of failing at
  // the first download.
  pc.sin_family = AF_INET;
  pc.sin_port = htons(static_cast<uint16_t>(options.BootMePort));
  if (inet_pton(AF_INET, options.UdpHost.c_str(), &pc.sin_addr) != 1)
    throw std::runtime_error("--udp-host " + options.UdpHost + " is no IPv4 address");

  // A chosen port is bound when the download starts, as the terminal's network comes up
  // then; "any free port" is bound now, so that it can be announced before READY.
  if (options.TftpPort == 0) {
    std::string error;
    if (!BindSocket(error)) throw std::runtime_error(error);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size);
    Report(Format("TFTP PORT %d COM%d", ntohs(bound.sin_port), own.Port));
  }

  // The state file is read once, here. Later restarts copy stored, which Save and the image
  // changes keep in step with what they write to the file.
  stored = StoredConfig();
  config = stored;
  if (options.Boot == SimOptions::BootMode::AtMenu) {
    state = State::Menu;  // switched on long ago; "\r" then "0" shows the menu
  }
}

bool EBootConsole::BindSocket(std::string& error) {
  // A socket once bound is kept for later downloads, so the port announced for "any free port"
  // stays true.
  if (socket >= 0) return true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.TftpPort));
  if (inet_pton(AF_INET, own.BindAddress.c_str(), &address.sin_addr) != 1) {
    error = "--bind " + own.BindAddress + " is no IPv4 address";
    return false;
  }
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  // Without this option the system refuses to send to a broadcast address, which --udp-host may
  // be.
  if (s >= 0) setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The error text is made before close, which could overwrite errno. The socket member is left
    // unset on failure, so the next download tries to bind again.
    error = Format("the terminal's TFTP port %s:%d cannot be bound: %s (see --tftp-port)", own.BindAddress.c_str(),
                   options.TftpPort, std::strerror(errno));
    if (s >= 0) close(s);
    return false;
  }
  socket = s;
  return true;
}

EBootConsole::~EBootConsole() {
  if (socket >= 0) close(socket);
}

EBootConfig EBootConsole::FactoryDefaults() const {
  EBootConfig c;
  c.Mac = own.Mac;
  // The UDID starts out as a copy of the MAC address; a state file can then set the two apart.
  c.Udid = own.Mac;
  c.BootDelay = options.BootDelaySeconds;
  return c;
}

EBootConfig EBootConsole::StoredConfig() const {
  // Starting from the factory values means that a missing file, an unreadable one or an absent key
  // leaves a usable setting.
  EBootConfig c = FactoryDefaults();
  if (!stateFile.empty() && platform::FileExists(stateFile)) {
    try {
      c.Parse(platform::ReadWholeFile(stateFile));
    } catch (const std::exception& e) {
      Note(Format("--eboot-state %s: %s", stateFile.c_str(), e.what()));
    }
  }
  return c;
}

void EBootConsole::Save() {
  stored = config;
  WriteStored();
}

void EBootConsole::WriteStored() {
  if (stateFile.empty()) return;
  try {
    platform::ReplaceFileContents(stateFile, stored.Serialize());
  } catch (const std::exception& e) {
    Note(Format("--eboot-state %s: %s", stateFile.c_str(), e.what()));
  }
}

void EBootConsole::Print(const std::string& text) { Line->Send(text); }

void EBootConsole::OnHostOpen() {
  // In the other boot modes opening the port changes nothing, and the terminal goes on in the
  // state it was in.
  if (options.Boot == SimOptions::BootMode::OnOpen) PowerOn();
}

void EBootConsole::PowerOn() {
  // Switching on ends a running download, but the socket stays open for the next one.
  download.reset();
  config = stored;  // what was not written with "W" is gone
  state = State::Booting;
  bootLine = 0;
  timer = Clock::now() + kPowerUp;
  Trace(Format("COM%d: the terminal is switched on", Line->PortNumber()));
}

Clock::time_point EBootConsole::NextTimer() const {
  Clock::time_point next = timer;
  // Both clocks count: the download has its own deadlines beside the console's timer, and the
  // earlier one is reported.
  if (download) next = std::min(next, download->NextTimer());
  return next;
}

void EBootConsole::OnTimer() {
  Clock::time_point now = Clock::now();
  // PumpDownload may destroy the download, so nothing after this block may use it without testing
  // it again.
  if (download && now >= download->NextTimer()) {
    download->OnTimer();
    PumpDownload();
  }
  if (now < timer) return;
  // Disarmed before the switch, so a state that needs another tick has to set the timer itself;
  // otherwise the expired time would keep firing.
  timer = Clock::time_point::max();
  switch (state) {
    case State::Booting: {
      std::string model = options.Model > 0 ? Format(", model %d", options.Model) : std::string();
      const std::string lines[] = {
          "\r\n",
          "Ethernet Boot Loader 2.3 for the POS terminal" + model + "\r\n",
          "Built Mar  9 2011 14:05:00\r\n",
          "CPU ARM920T at 200 MHz, SDRAM 64 MB, NAND flash 64 MB\r\n",
          "Ethernet controller ready, MAC " + MacText(config.Mac, '-') + "\r\n",
          "Boot configuration read from flash\r\n",
      };
      // One line goes out per tick. The six lines leave 150 to 300 ms after switching on, 30 ms
      // apart, and the prompt follows at 330 ms at the earliest.
      if (bootLine < static_cast<int>(std::size(lines))) {
        Print(lines[bootLine++]);
        timer = now + kBootLineGap;
      } else if (faults.NoMenu) {
        Launch();
      } else {
        Print("\r\nPress [ENTER] to launch image stored in flash or [SPACE] to enter boot monitor.\r\n");
        countdown = config.BootDelay;
        Print(Format("\r\nInitiating image launch in %d seconds. ", countdown));
        state = State::Countdown;
        timer = now + std::chrono::seconds(1);
      }
      break;
    }
    case State::Countdown:
      // With a boot delay of 3 the text shows 3, 2 and 1, a second each, and the third tick
      // launches. The leading \r makes each number overwrite the one before.
      if (--countdown > 0) {
        Print(Format("\rInitiating image launch in %d seconds. ", countdown));
        timer = now + std::chrono::seconds(1);
      } else {
        Launch();
      }
      break;
    case State::Busy:
      if (now >= formatEnd) {
        Print(" done.\r\n");
        // The image is flash content, not a setting: it is gone without "W".
        config.ImageInFlash = stored.ImageInFlash = false;
        // Writes stored and not config, so menu changes that were not saved with W stay unsaved.
        WriteStored();
        ShowMenu();
      } else {
        Print(".");
        // The last wait is cut to the end of the format: 600 ms gives dots at 250 and 500 ms, then
        // "done" at 600 ms.
        timer = std::min(now + kFormatDot, formatEnd);
      }
      break;
    default:
      break;
  }
}

void EBootConsole::CollectFds(std::vector<pollfd>& fds) {
  // A running download names its own descriptors, and OnFds hands them back to it. Otherwise the
  // idle socket is watched so that it can be emptied.
  if (download) download->CollectFds(fds);
  else if (socket >= 0) fds.push_back({socket, POLLIN, 0});
}

void EBootConsole::OnFds(const pollfd* fds, size_t count) {
  if (download) {
    download->OnFds(fds, count);
    PumpDownload();
    return;
  }
  // No download running: the network interface is down, what arrives is lost.
  if (count > 0 && (fds[0].revents & POLLIN)) DrainSocket(socket);
}

void EBootConsole::PumpDownload() {
  if (!download) return;
  // The text is taken before the phase is tested, so the download's last lines appear ahead of the
  // verdict on the image.
  std::string text = download->TakeConsole();
  if (!text.empty()) Print(text);
  if (download->State() != NetDownload::Phase::Finished) return;
  // Refers into the download object, which is why the reset stands at the end of the method.
  const ImageCheck& r = download->Result();
  if (r.Ok) {
    Print(Format("Image checked, serial %d, model %d\r\nJumping to image at 0x80201000\r\n", r.Serial, r.Model));
    // Set in both copies because the image is flash content; config alone would lose it at the
    // next power-on, and stored alone would leave L without an image until then.
    config.ImageInFlash = stored.ImageInFlash = true;
    WriteStored();
    state = State::Running;
  } else {
    Print("Image rejected (" + r.Problem + ")\r\n");
    ShowMenu();
  }
  download.reset();
}

void EBootConsole::OnReceive(const std::string& bytes) {
  for (char c : bytes) Key(c);
}

void EBootConsole::Key(char c) {
  switch (state) {
    case State::Countdown:
      if (c == ' ') {
        // Stops the countdown; a tick left armed would go off while the menu is waiting for a key.
        timer = Clock::time_point::max();
        Print("\r\n\r\n");
        ShowMenu();
      } else if (c == '\r' || c == '\n') {
        timer = Clock::time_point::max();
        Launch();
      }
      break;
    case State::Menu:
      MenuKey(c);
      break;
    case State::Prompt:
      PromptKey(c);
      break;
    default:
      break;  // booting, formatting, downloading, running or off: nobody reads the keys
  }
}

void EBootConsole::Launch() {
  // The countdown, a boot without a menu and the L key all come through here, so without an image
  // each of them ends in the menu.
  if (!config.ImageInFlash) {
    Print("\r\nNo image stored in flash, entering the boot monitor.\r\n\r\n");
    ShowMenu();
    return;
  }
  Print("\r\nLaunching the image stored in flash...\r\nJumping to image at 0x80201000\r\n");
  state = State::Running;
}

std::string EBootConsole::MenuText() const {
  std::string m;
  m += "Ethernet Boot Loader Configuration:\r\n";
  m += "\r\n";
  m += "0) Show this menu\r\n";
  m += "1) IP address: " + config.Ip + "\r\n";
  m += "-) Subnet mask: " + config.Mask + "\r\n";
  m += Format("2) Boot delay: %d seconds\r\n", config.BootDelay);
  m += std::string("3) DHCP: ") + OnOff(config.Dhcp, "ENABLED", "DISABLED") + "\r\n";
  m += "4) Reset to factory default configuration\r\n";
  m += std::string("5) Startup image: ") + OnOff(config.LaunchExisting, "LAUNCH EXISTING", "DOWNLOAD NEW") + "\r\n";
  m += std::string("6) Program RAM image into Boot Media: ") + OnOff(config.ProgramRamImage, "ENABLED", "DISABLED") +
       "\r\n";
  m += "7) MAC address: " + MacText(config.Mac, ':') + "\r\n";
  m += std::string("8) Kernel Debugger: ") + OnOff(config.KernelDebugger, "ENABLED", "DISABLED") + "\r\n";
  m += "9) Format Boot Media for BinFS\r\n";
  m += "-) Set UDID: " + MacText(config.Udid, '.') + "\r\n";
  m += std::string("B) Support BinFS: ") + OnOff(config.SupportBinFS, "ENABLED", "DISABLED") + "\r\n";
  m += "F) Low-level format of the Boot Media\r\n";
  m += "L) Launch existing Boot Media image\r\n";
  m += "W) Write configuration to flash\r\n";
  m += "X) Download image now\r\n";
  m += std::string("Z) USB: ") + OnOff(config.Usb, "ON", "OFF") + "\r\n";
  m += "\r\nEnter your selection: ";
  return m;
}

void EBootConsole::ShowMenu() {
  Print(MenuText());
  // Printing the menu and accepting its keys go together, so methods that finish an action call
  // ShowMenu and do not set the state themselves.
  state = State::Menu;
}

void EBootConsole::MenuKey(char c) {
  char key = Upper(c);
  const std::string keys = "0123456789BFLWXZ";
  // A key outside the list, such as a stray carriage return, is neither echoed nor logged. Small
  // letters work, because the match is made on the upper-case form while the echo shows what was
  // typed.
  if (keys.find(key) == std::string::npos) return;  // not a selection: ignored
  if (log) log->MenuKey(Line->PortNumber(), key);
  Print(std::string(1, c) + "\r\n");
  switch (key) {
    case '0': ShowMenu(); break;
    case '1': Ask(Field::Ip); break;
    case '2': Ask(Field::BootDelay); break;
    case '3': Toggle(config.Dhcp, '3'); break;
    case '4': {
      EBootConfig factory = FactoryDefaults();
      // The defaults claim a stored image, so the present flag is carried over: a reset must not
      // bring back an image that a format removed. The reset changes config alone and needs W to
      // last.
      factory.ImageInFlash = config.ImageInFlash;
      config = factory;
      Print("Configuration reset to the factory defaults.\r\n");
      ShowMenu();
      break;
    }
    case '5': Toggle(config.LaunchExisting, '5'); break;
    case '6': Toggle(config.ProgramRamImage, '6'); break;
    case '7': Ask(Field::Mac); break;
    case '8': Toggle(config.KernelDebugger, '8'); break;
    case '9': StartFormat(true); break;
    case 'B': Toggle(config.SupportBinFS, 'B'); break;
    case 'F': StartFormat(false); break;
    case 'L': Launch(); break;
    case 'W':
      Save();
      Print("Writing the configuration to flash... done.\r\n");
      ShowMenu();
      break;
    case 'X': StartDownload(); break;
    case 'Z': Toggle(config.Usb, 'Z'); break;
  }
}

void EBootConsole::Toggle(bool& setting, char key) {
  // A refused key still redraws the menu, so the host can see from it that the setting did not
  // move.
  if (!faults.Refuse.count(key)) setting = !setting;
  ShowMenu();
}

void EBootConsole::Ask(Field f) {
  field = f;
  line.clear();
  lastWasCr = false;
  state = State::Prompt;
  // Fault key 1 silences both the address and the mask question, key 7 the MAC question. The state
  // is Prompt all the same, so an answer typed blind is still taken.
  bool silent = faults.NoPrompt.count(f == Field::Mac ? '7' : '1') && f != Field::BootDelay;
  if (silent) return;
  switch (f) {
    case Field::Ip: Print("\r\nEnter IP address, or CR for default (" + config.Ip + "): "); break;
    case Field::Mask: Print("Enter Subnet Masks, or CR for default (" + config.Mask + "): "); break;
    case Field::BootDelay: Print(Format("\r\nEnter the boot delay in seconds, 1 to 99 (%d): ", config.BootDelay)); break;
    case Field::Mac: Print("\r\nEnter new MAC address in hexadecimal (hh.hh, the last two bytes): "); break;
  }
}

void EBootConsole::PromptKey(char c) {
  if (c == '\n' && lastWasCr) {
    lastWasCr = false;  // the line feed of a CR LF
    return;
  }
  lastWasCr = c == '\r';
  if (c == '\r' || c == '\n') {
    Print("\r\n");
    Answered(line);
    return;
  }
  if (c == '\b' || c == 0x7F) {
    if (!line.empty()) {
      line.pop_back();
      // Steps back, blanks the character and steps back again, so the host's screen matches line.
      Print("\b \b");
    }
    return;
  }
  // From the 41st character on, input is dropped without an echo; control characters are ignored
  // too.
  if (c >= 0x20 && c < 0x7F && line.size() < 40) {
    line += c;
    Print(std::string(1, c));
  }
}

void EBootConsole::Answered(const std::string& value) {
  switch (field) {
    case Field::Ip:
      // The new address waits in pendingIp until the mask is answered, so the two take effect
      // together or, when key 1 is refused, not at all. An empty answer keeps the old value.
      pendingIp = config.Ip;
      if (IsIpAddress(value)) pendingIp = value;
      else if (!value.empty()) Print("Invalid IP address, the old one is kept.\r\n");
      // Ask clears line, which value refers to, so value must not be read after this call.
      Ask(Field::Mask);
      return;
    case Field::Mask: {
      std::string mask = config.Mask;
      if (IsSubnetMask(value)) mask = value;
      else if (!value.empty()) Print("Invalid subnet mask, the old one is kept.\r\n");
      if (!faults.Refuse.count('1')) {
        config.Ip = pendingIp;
        config.Mask = mask;
      }
      break;
    }
    case Field::BootDelay: {
      // Text that is no number becomes 0 and falls outside the range, so the old delay stays.
      int seconds = std::atoi(value.c_str());
      if (seconds >= 1 && seconds <= 99) config.BootDelay = seconds;
      else if (!value.empty()) Print("Invalid boot delay, not changed.\r\n");
      break;
    }
    case Field::Mac: {
      // Works on a copy of the current address, because a two-byte answer fills in only the last
      // two bytes and the other four must already be there.
      std::array<uint8_t, 6> mac = config.Mac;
      if (!ParseMacAnswer(value, mac)) {
        if (!value.empty()) Print("Invalid MAC address, not changed.\r\n");
      } else if (!faults.Refuse.count('7')) {
        config.Mac = mac;
      }
      break;
    }
  }
  Print("\r\n");
  ShowMenu();
}

void EBootConsole::StartFormat(bool full) {
  // A fault time of 0 or more replaces both configured times, and 0 makes the first tick finish
  // the format.
  int ms = faults.FormatMs >= 0 ? faults.FormatMs : (full ? options.FormatMs : options.LowLevelFormatMs);
  Print(full ? "Formatting the Boot Media for BinFS" : "Low-level format of the Boot Media");
  state = State::Busy;
  formatEnd = Clock::now() + std::chrono::milliseconds(ms);
  // Even the first wait is capped at the end, so a format shorter than one dot interval prints no
  // dots.
  timer = std::min(Clock::now() + kFormatDot, formatEnd);
}

void EBootConsole::StartDownload() {
  Print("\r\nSystem ready!\r\nPreparing for download...\r\n");
  std::string error;
  // A chosen port is bound at this point for the first time, so a port in use shows up as a failed
  // download and a return to the menu, not as a failed start.
  if (!BindSocket(error)) {
    Note(error);
    Report(Format("TFTP FAILED %s port=COM%d", error.c_str(), own.Port));
    Print("Network initialisation failed\r\n");
    ShowMenu();
    return;
  }
  std::string ip = config.Ip;
  if (config.Dhcp) {
    // The lease is the terminal's own address when it has one, as on a bench.
    ip = own.BindAddress != "0.0.0.0" ? own.BindAddress : Format("192.168.1.%d", 100 + config.Mac[5] % 100);
    Print("DHCP lease obtained, address " + ip + "\r\n");
  } else {
    Print("Using the static address " + ip + "\r\n");
  }
  DownloadSetup d;
  d.Socket = socket;
  d.Pc = pc;
  d.Port = own.Port;
  d.BindAddress = own.BindAddress;
  d.ForeignAddress = options.ForeignAddress;
  d.Info.Mac = config.Mac;
  d.Info.Ip = HostOrderIp(ip);
  d.Info.PlatformId = "POSTERM";
  // The serial number is at most 65535, so five digits hold it: 4660 becomes POS04660.
  d.Info.DeviceName = Format("POS%05d", config.MacSerial());
  d.Faults = netFaults;
  d.MaxBlockSize = options.TftpMaxBlockSize;
  d.IdleMs = options.TftpIdleMs;
  d.NewTid = options.TftpNewTid;
  d.ImageOut = own.ImageOut;
  d.Keys = options.StampKeys;
  // Comes from the same MAC bytes as the device name, so a changed MAC address also changes the
  // serial number expected of the image.
  d.ExpectedSerial = config.MacSerial();
  d.ExpectedModel = options.Model;
  // Whatever reached the port before the interface came up is not for this download.
  DrainSocket(socket);
  download = std::make_unique<NetDownload>(std::move(d));
  state = State::Download;
}

}  // namespace sim
