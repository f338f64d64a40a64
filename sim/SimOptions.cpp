/*
 * Turns the command line into a SimOptions. ParseOptions first reads the arguments one by one,
 * checking each value by itself, and keeps MACs, bind addresses, image files and namespaces aside
 * in maps keyed by port. Only then does it lay out the ports, check the per-port options against
 * the kind of port they name, and build one ConsoleSpec for each EBoot console. The second step
 * has to wait because options may come in any order: --baud 3=9600 may stand before the --jtag 3
 * that creates the port. Problems found here are thrown as std::invalid_argument with a text meant
 * for the user.
 */
#include "SimOptions.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <tuple>
#include <stdexcept>

#include "LineSpeed.h"
#include "SimOutput.h"
#include "core/Format.h"

namespace sim {

namespace {

// The whole text must be the number: strtol stops at the x of "12x", so *end is not the terminator
// and the text is refused. Empty text is tested first because end is still null then. A number too
// big for long comes back clamped to the limit of long, which the range check refuses as long as
// the caller's bounds are narrower.
long Number(const std::string& text, const std::string& what, long minimum, long maximum) {
  char* end = nullptr;
  long value = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < minimum || value > maximum)
    throw std::invalid_argument(Format("%s: \"%s\" is not a number from %ld to %ld", what.c_str(), text.c_str(),
                                       minimum, maximum));
  return value;
}

int PortNumber(const std::string& text, const std::string& option) {
  return static_cast<int>(Number(text, option, 1, 255));
}

// "N=VALUE"
std::pair<int, std::string> PortValue(const std::string& text, const std::string& option) {
  // The first '=' splits, so the value may hold more of them: "3=a=b" is port 3 with "a=b". "3="
  // is refused here for its empty value, and "=x" by PortNumber for its empty number.
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq + 1 >= text.size())
    throw std::invalid_argument(option + " wants N=VALUE, got \"" + text + "\"");
  return {PortNumber(text.substr(0, eq), option), text.substr(eq + 1)};
}

// "N=VALUE" with N a port number; false for a plain value (which may hold '=' further on).
bool SplitPortValue(const std::string& text, const std::string& option, int& port, std::string& value) {
  // The text counts as N=VALUE only when everything before the first '=' is digits. "out/a=b.bin"
  // is therefore a plain value, while "300=x" is taken as a port and throws for its range instead
  // of falling back to a plain value.
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || text.find_first_not_of("0123456789") != eq) return false;
  std::tie(port, value) = PortValue(text, option);
  return true;
}

// The highest byte is printed first: 0x7F00000B gives 127.0.0.11.
std::string AddressText(uint32_t hostOrder) {
  return Format("%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFF, (hostOrder >> 8) & 0xFF, hostOrder & 0xFF);
}

bool IsRate(long rate) { return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates); }

}  // namespace

// The outer index is the key number, the inner one the byte within the key, the same layout
// --stamp-keys fills. These keys hold unless that option replaces the whole set.
std::array<std::array<uint8_t, 8>, 4> DefaultStampKeys() {
  return {{{0x5A, 0x17, 0xC3, 0x8E, 0x21, 0xF4, 0x6B, 0x90},
           {0x3C, 0xA9, 0x0D, 0x72, 0xE6, 0x48, 0xB1, 0x1F},
           {0x96, 0x2E, 0x7B, 0xD0, 0x05, 0x8C, 0x53, 0xEA},
           {0xC7, 0x61, 0x34, 0xAF, 0x9B, 0x12, 0xF8, 0x4D}}};
}

// Six pairs and five separators make 17 characters, so pair i starts at 3i and its separator is at
// 3i+2. In "02-00-5C-4A-00-01" pair 2 is read at 6 and 7: 5*16+12 = 0x5C. The length test comes
// first and keeps the indexes inside the text. Each separator may be '-' or ':', even mixed, and
// the last pair has none.
std::optional<std::array<uint8_t, 6>> ParseMac(const std::string& text) {
  std::array<uint8_t, 6> mac{};
  if (text.size() != 17) return std::nullopt;
  for (int i = 0; i < 6; ++i) {
    int hi = HexDigit(text[i * 3]), lo = HexDigit(text[i * 3 + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    if (i < 5 && text[i * 3 + 2] != '-' && text[i * 3 + 2] != ':') return std::nullopt;
    mac[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return mac;
}

// args holds the options only, without the program name, since element 0 is already read as an
// option. A setting given again replaces the earlier one, but a port number given again is an
// error.
SimOptions ParseOptions(const std::vector<std::string>& args) {
  SimOptions o;
  o.StampKeys = DefaultStampKeys();
  // Port numbers taken so far, by the port options and later by --terminals too, so a clash
  // between the two is found whichever stands first.
  std::set<int> used;
  int terminals = 0;
  // The 0x02 in the first byte marks the address as locally administered. A plain --mac replaces
  // it as the start of the counting below.
  std::array<uint8_t, 6> baseMac{0x02, 0x00, 0x5C, 0x4A, 0x00, 0x01};
  std::string bind, imageOut;
  // Values given as N=VALUE wait here until the consoles are known; an entry for a console goes
  // before the plain value in bind, imageOut or baseMac.
  std::map<int, std::array<uint8_t, 6>> macOf;
  std::map<int, std::string> bindOf, imageOutOf, netnsOf;
  // Moves the loop's own index onto the value, so the next round starts behind it. Whatever
  // follows is taken as the value, even if it begins with dashes.
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
    return args[++i];
  };
  auto addPort = [&](const std::string& option, const std::string& text, PortKind kind) {
    int n = PortNumber(text, option);
    if (!used.insert(n).second) throw std::invalid_argument(Format("COM%d is given twice", n));
    o.Ports.push_back({n, kind});
  };

  for (size_t i = 0; i < args.size(); ++i) {
    // A reference to the element, not to args[i]: value(i) moves i while a must go on naming the
    // option, in the comparisons and in the error texts.
    const std::string& a = args[i];
    if (a == "--com-dir") o.ComDir = value(i);
    else if (a == "--jtag") addPort(a, value(i), PortKind::BootRom);
    else if (a == "--power") addPort(a, value(i), PortKind::PowerBoard);
    else if (a == "--eboot") addPort(a, value(i), PortKind::EBoot);
    else if (a == "--silent") addPort(a, value(i), PortKind::Silent);
    else if (a == "--held") addPort(a, value(i), PortKind::Held);
    else if (a == "--baud") {
      auto [n, text] = PortValue(value(i), a);
      long rate = Number(text, a, 1, 4000000);
      // Number only bounds the rate; a number inside the range still has to be one of the speeds
      // in kRates.
      if (!IsRate(rate)) throw std::invalid_argument(Format("--baud: %ld is not one of the seven rates", rate));
      o.Baud[n] = static_cast<int>(rate);
    } else if (a == "--fault") {
      auto [n, fault] = PortValue(value(i), a);
      // Each --fault for a port hands ParseFault the same entry, created on first use.
      ParseFault(fault, o.Faults[n]);
    } else if (a == "--flash-out") {
      auto [n, file] = PortValue(value(i), a);
      o.FlashOut[n] = file;
    } else if (a == "--flash-in") {
      auto [n, file] = PortValue(value(i), a);
      o.FlashIn[n] = file;
    } else if (a == "--device-id") {
      auto [n, text] = PortValue(value(i), a);
      char* end = nullptr;
      // PortValue has already refused an empty text, so end points past whatever was read. Base 16
      // accepts the digits with or without 0x. The comparison keeps the identifier to 32 bits
      // where long is wider, so the cast below loses nothing.
      unsigned long id = std::strtoul(text.c_str(), &end, 16);
      if (*end != '\0' || id > 0xFFFFFFFFul) throw std::invalid_argument("--device-id wants N=HEX");
      o.DeviceId[n] = static_cast<uint32_t>(id);
    } else if (a == "--eboot-state") {
      auto [n, file] = PortValue(value(i), a);
      o.EBootState[n] = file;
    } else if (a == "--frame-log") o.FrameLog = value(i);
    else if (a == "--pace") o.Pace = true;
    else if (a == "--verbose") o.Verbose = true;
    else if (a == "--udp-host") o.UdpHost = value(i);
    else if (a == "--bootme-port") o.BootMePort = static_cast<int>(Number(value(i), a, 1, 65535));
    else if (a == "--tftp-port") o.TftpPort = static_cast<int>(Number(value(i), a, 0, 65535));
    else if (a == "--terminals") terminals = static_cast<int>(Number(value(i), a, 1, 10));
    else if (a == "--bind" || a == "--image-out" || a == "--mac" || a == "--netns") {
      const std::string& text = value(i);
      int n = 0;
      std::string v;
      // These four options share one split: with a port number in front the value goes to that
      // console's map, otherwise it is the value for consoles without an entry. --netns alone has
      // no plain form.
      const bool perPort = SplitPortValue(text, a, n, v);
      if (!perPort) v = text;
      if (a == "--mac") {
        auto mac = ParseMac(v);
        if (!mac) throw std::invalid_argument("--mac wants [N=]XX-XX-XX-XX-XX-XX");
        if (perPort) macOf[n] = *mac;
        else baseMac = *mac;
      } else if (a == "--netns") {
        // The name becomes the last part of a path under /run/netns, so a slash would lead to some
        // other place.
        if (!perPort || v.empty() || v.find('/') != std::string::npos)
          throw std::invalid_argument("--netns wants N=NAME (a namespace under /run/netns)");
        netnsOf[n] = v;
      } else {
        (perPort ? (a == "--bind" ? bindOf : imageOutOf)[n] : (a == "--bind" ? bind : imageOut)) = v;
      }
    } else if (a == "--foreign-addr") o.ForeignAddress = value(i);
    else if (a == "--eboot-boot") {
      const std::string& mode = value(i);
      if (mode == "open") o.Boot = SimOptions::BootMode::OnOpen;
      else if (mode == "menu") o.Boot = SimOptions::BootMode::AtMenu;
      else if (mode == "signal") o.Boot = SimOptions::BootMode::OnSignal;
      else throw std::invalid_argument("--eboot-boot is open, menu or signal");
    } else if (a == "--model") o.Model = static_cast<int>(Number(value(i), a, 0, 255));
    else if (a == "--boot-delay") o.BootDelaySeconds = static_cast<int>(Number(value(i), a, 1, 99));
    else if (a == "--format-ms") o.FormatMs = static_cast<int>(Number(value(i), a, 0, 3600000));
    else if (a == "--llformat-ms") o.LowLevelFormatMs = static_cast<int>(Number(value(i), a, 0, 3600000));
    else if (a == "--tftp-max-blksize") o.TftpMaxBlockSize = static_cast<int>(Number(value(i), a, 8, 65464));
    else if (a == "--tftp-idle-ms") o.TftpIdleMs = static_cast<int>(Number(value(i), a, 100, 3600000));
    else if (a == "--tftp-new-tid") o.TftpNewTid = true;
    else if (a == "--stamp-keys") {
      const std::string& hex = value(i);
      // The exact length is what keeps hex[k * 2 + 1] inside the text for k up to 31.
      if (hex.size() != 64) throw std::invalid_argument("--stamp-keys wants 64 hex digits (keys 0 to 3)");
      for (int k = 0; k < 32; ++k) {
        int hi = HexDigit(hex[k * 2]), lo = HexDigit(hex[k * 2 + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("--stamp-keys wants 64 hex digits");
        // Byte k of the 32 belongs to key k / 8 at place k % 8: digits 38 and 39 are byte 19,
        // which is key 2, byte 3.
        o.StampKeys[k / 8][k % 8] = static_cast<uint8_t>(hi * 16 + lo);
      }
    } else {
      throw std::invalid_argument("unknown option \"" + a + "\" (see --help)");
    }
  }

  if (o.ComDir.empty()) throw std::invalid_argument("--com-dir DIR is required");
  // A bench of terminals: the consoles on COM1..N, their boot ROMs on COM N+1..2N, their
  // power boards on COM 2N+1..3N.
  std::vector<PortSpec> explicitPorts;
  // addPort appends to o.Ports, so the ports given one by one step aside and come back behind the
  // bench. The order matters: consoles are numbered by it, and with the bench first the console on
  // COM k is terminal k. Otherwise an --eboot 40 would become terminal 1 and shift the MAC and
  // address of the others.
  explicitPorts.swap(o.Ports);
  // With three terminals the consoles take COM1 to 3, the boot ROMs COM4 to 6 and the power boards
  // COM7 to 9. An extra --jtag 5 then fails here as given twice. Ten terminals end at COM30, well
  // inside the port range.
  for (int k = 1; k <= terminals; ++k) addPort("--terminals", std::to_string(k), PortKind::EBoot);
  for (int k = 1; k <= terminals; ++k) addPort("--terminals", std::to_string(terminals + k), PortKind::BootRom);
  for (int k = 1; k <= terminals; ++k) addPort("--terminals", std::to_string(2 * terminals + k), PortKind::PowerBoard);
  o.Ports.insert(o.Ports.end(), explicitPorts.begin(), explicitPorts.end());
  // Asked only after the bench is laid out, because --terminals alone is enough to have ports.
  if (o.Ports.empty()) throw std::invalid_argument("no port given (--jtag, --power, --eboot, --silent, --held)");
  // The pointer leads into o.Ports, which must not grow from here on. It is null for a port that
  // was not given.
  auto kindOf = [&](int n) -> const PortSpec* {
    for (const PortSpec& p : o.Ports)
      if (p.Number == n) return &p;
    return nullptr;
  };
  // Refuses an option for a port that was not given or has nothing simulated behind it (silent,
  // held). With flash set it also refuses an EBoot console.
  auto requireDevice = [&](int n, const char* option, bool flash) {
    const PortSpec* p = kindOf(n);
    if (!p || p->Kind == PortKind::Silent || p->Kind == PortKind::Held)
      throw std::invalid_argument(Format("%s: there is no device on COM%d", option, n));
    if (flash && p->Kind == PortKind::EBoot)
      throw std::invalid_argument(Format("%s: COM%d is the EBoot console, it has no command flash", option, n));
  };
  for (auto& [n, rate] : o.Baud) requireDevice(n, "--baud", false);
  for (auto& [n, file] : o.FlashOut) requireDevice(n, "--flash-out", true);
  for (auto& [n, file] : o.FlashIn) requireDevice(n, "--flash-in", true);
  for (auto& [n, id] : o.DeviceId) {
    requireDevice(n, "--device-id", true);
    // kindOf cannot be null here: requireDevice has thrown for a missing port. The loop over the
    // faults relies on the same order.
    if (kindOf(n)->Kind == PortKind::PowerBoard)
      throw std::invalid_argument(Format("--device-id: COM%d is the power board, which answers no identifier", n));
  }
  for (auto& [n, file] : o.EBootState) {
    const PortSpec* p = kindOf(n);
    if (!p || p->Kind != PortKind::EBoot) throw std::invalid_argument(Format("--eboot-state: COM%d is no EBoot console", n));
  }
  for (auto& [n, f] : o.Faults) {
    requireDevice(n, "--fault", false);
    const PortSpec* p = kindOf(n);
    // A console and a command-protocol device take different faults, and one wrong fault among
    // several for the port is enough to refuse the command line.
    if (p->Kind == PortKind::EBoot && f.AnyCommand)
      throw std::invalid_argument(Format("--fault: COM%d is the EBoot console; its faults are those of the console and the download", n));
    if (p->Kind != PortKind::EBoot && f.AnyConsole)
      throw std::invalid_argument(Format("--fault: COM%d speaks the command protocol; console and download faults do not apply", n));
  }
  // These maps have the same type and the same rule, so one loop serves them; macOf holds arrays
  // instead of strings and needs its own.
  for (const auto* perPort : {&bindOf, &imageOutOf, &netnsOf})
    for (auto& [n, v] : *perPort) {
      const PortSpec* p = kindOf(n);
      if (!p || p->Kind != PortKind::EBoot) throw std::invalid_argument(Format("COM%d is no EBoot console (--bind, --image-out, --netns)", n));
    }
  for (auto& [n, mac] : macOf) {
    const PortSpec* p = kindOf(n);
    if (!p || p->Kind != PortKind::EBoot) throw std::invalid_argument(Format("--mac: COM%d is no EBoot console", n));
  }

  int consoles = 0;
  // Counted ahead of the loop that builds the consoles, because already the first one's default
  // address depends on whether others follow.
  for (const PortSpec& p : o.Ports) consoles += p.Kind == PortKind::EBoot;
  // One plain file would be shared by several consoles. It is refused even when each console also
  // has an N=FILE of its own.
  if (consoles > 1 && !imageOut.empty())
    throw std::invalid_argument("--image-out FILE with several consoles: give --image-out N=FILE for each");
  for (const PortSpec& p : o.Ports) {
    if (p.Kind != PortKind::EBoot) continue;
    ConsoleSpec c;
    c.Port = p.Number;
    // Counts the consoles in port order from 1; k is the same count from 0. A console with its own
    // MAC or address still uses up its number, so the defaults of those after it do not move.
    c.Terminal = static_cast<int>(o.Consoles.size()) + 1;
    const int k = c.Terminal - 1;
    if (macOf.count(p.Number)) {
      c.Mac = macOf[p.Number];
    } else {
      // Each terminal of a bench has a MAC of its own: the factory one counted up.
      c.Mac = baseMac;
      // The last two bytes are counted as one 16-bit number so that a carry reaches byte 4: 00-FF
      // plus 1 gives 01-00. With the default MAC the third console (k = 2) ends in 00-03. Past
      // FF-FF the count starts again at 00-00, and the first four bytes stay as they are.
      const unsigned low = (baseMac[4] << 8 | baseMac[5]) + static_cast<unsigned>(k);
      c.Mac[4] = static_cast<uint8_t>(low >> 8);
      c.Mac[5] = static_cast<uint8_t>(low);
    }
    if (bindOf.count(p.Number)) c.BindAddress = bindOf[p.Number];
    else if (!bind.empty()) c.BindAddress = bind;
    else if (consoles > 1) c.BindAddress = AddressText(0x7F00000Bu + static_cast<uint32_t>(k));  // 127.0.0.11 on
    else c.BindAddress = "0.0.0.0";
    // The plain file can only be set here when there is a single console; otherwise the name is
    // empty unless N=FILE gave one.
    c.ImageOut = imageOutOf.count(p.Number) ? imageOutOf[p.Number] : imageOut;
    if (netnsOf.count(p.Number)) c.Netns = netnsOf[p.Number];
    // The bench has claimed COM1 up to this number, so a console in that range belongs to it and
    // has partners: of three terminals, COM2 goes with boot ROM COM5 and power board COM8. A
    // console given by --eboot keeps the defaults of these two fields.
    if (terminals > 0 && p.Number <= terminals) {
      c.JtagPort = terminals + p.Number;
      c.PowerPort = 2 * terminals + p.Number;
    }
    o.Consoles.push_back(c);
  }
  // With port 0 each console gets a free port of its own, so equal addresses do no harm. With a
  // fixed port the pairs are compared here, so that a clash stops the start instead of showing up
  // when a download begins.
  if (o.TftpPort != 0) {
    for (size_t x = 0; x < o.Consoles.size(); ++x)
      for (size_t y = x + 1; y < o.Consoles.size(); ++y) {
        const ConsoleSpec &a = o.Consoles[x], &b = o.Consoles[y];
        if (a.Netns == b.Netns && (a.BindAddress == b.BindAddress || a.BindAddress == "0.0.0.0" || b.BindAddress == "0.0.0.0"))
          throw std::invalid_argument(Format("COM%d and COM%d would share the TFTP port %d: give each its own --bind N=ADDR, "
                                             "or --tftp-port 0",
                                             a.Port, b.Port, o.TftpPort));
      }
  }
  return o;
}

// Returns null when the port has no console. The pointer leads into options and holds only while
// that object lives and its Consoles are left unchanged.
const ConsoleSpec* FindConsole(const SimOptions& options, int port) {
  for (const ConsoleSpec& c : options.Consoles)
    if (c.Port == port) return &c;
  return nullptr;
}

// The defaults and limits in this text are typed by hand, so a change to a range in ParseOptions
// has to be made here as well. --help, --version and make-images are listed although ParseOptions
// does not know them: the caller has to deal with them first, or they end as unknown options.
std::string UsageText() {
  std::string text =
      "Usage: vorlink-sim --com-dir DIR [options]\n"
      "  or:  vorlink-sim make-images --model N --folder DIR [--nk-kb KB] [--seed S]\n"
      "  or:  vorlink-sim --help | --version\n"
      "\n"
      "The terminal, simulated on pseudo-terminals and UDP: the first form plays the terminal's\n"
      "devices, make-images writes sample NK.bin, NBoot.bin, EBoot.nb0 and QvPwr.bin.\n"
      "\n"
      "Each port is a pseudo-terminal linked as DIR/COM<n> (for VORLINK_COM_DIR=DIR). When every\n"
      "port is up the line READY goes to stdout. SIGINT/SIGTERM: clean exit, links removed, flash\n"
      "files saved. SIGUSR1: flash files saved now. SIGUSR2: the EBoot console is switched off and on.\n"
      "\n"
      "Ports (each may repeat for several ports):\n"
      "  --jtag N        the boot ROM in \"JTAG MODE\" on COM N (9600 baud unless --baud)\n"
      "  --power N       the power board's loader on COM N (38400 baud unless --baud)\n"
      "  --eboot N       an EBoot serial console on COM N (115200 baud)\n"
      "  --silent N      a port with nothing attached\n"
      "  --held N        a port held by another program (flock LOCK_EX on it: opening fails)\n"
      "  --terminals N   a bench of N terminals (1..10): EBoot consoles on COM1..N, their boot ROMs\n"
      "                  on COM N+1..2N, their power boards on COM 2N+1..3N\n"
      "  --baud N=B      the device on COM N starts at B (2400 4800 9600 19200 38400 57600 115200)\n"
      "  --fault N=FAULT  a fault of the device on COM N (repeatable, list below)\n"
      "  --flash-out N=FILE  save that device's flash to FILE at exit and on SIGUSR1\n"
      "  --flash-in N=FILE   start with the flash content of FILE (as --flash-out wrote it)\n"
      "  --device-id N=HEX   the identifier that command 0x7A answers (the boot ROM's)\n"
      "  --frame-log FILE    one line per frame received:\n"
      "                      COM<n> <k> fn=<frame number> cmd=<code hex> <ok|crc1|crc2|nodata> <frame hex>\n"
      "                      (k counts the frames of that port from 1),\n"
      "                      and one per EBoot menu selection taken: COM<n> menu <key>\n"
      "  --pace          bytes take their wire time at the line speed, both ways (10 bits a byte)\n"
      "  --verbose       diagnostics on stderr (speed mismatches, opens and closes, packets)\n"
      "\n"
      "The line: a device answers only while the application's line (the pty's termios) runs at\n"
      "the device's current speed. At another speed what the application sends is lost and what\n"
      "the device sends arrives as garbage (never 0x02 or a line feed). Output while the\n"
      "application has the port closed is lost; what it left unread is discarded when it closes.\n"
      "\n"
      "Boot ROM (command protocol, 128-byte blocks): 0x31 write, 0x33 read, 0x34 read EEPROM,\n"
      "0x35 erase (3 data bytes) or write EEPROM (131 data bytes), 0x36 write EEPROM, 0x37 write\n"
      "baud-rate index 0..6 (the new speed holds after the answer), 0x7A identifier (4 bytes),\n"
      "0xAF version (96 bytes: two 48-byte lines). Flash: 704 KiB = write blocks 0..5631, starting\n"
      "erased (0xFF). Erase block k (0..10) erases 64 KiB: bytes k*0x10000 .. k*0x10000+0xFFFF,\n"
      "that is write blocks 512k .. 512k+511 (NBoot at block 0 and EBoot at block 256 both lie in\n"
      "erase block 0 and up). Writing only clears bits: writing over unerased flash stores the AND\n"
      "of old and new bytes. EEPROM: 2 KiB = blocks 0..15.\n"
      "Power board (same protocol, 38400): flash 64 KiB = write blocks 0..511; a write replaces the\n"
      "block (the loader erases its page itself); erase, the EEPROM commands, the identifier (0x7A)\n"
      "and the version (0xAF) answer code 3.\n"
      "Result codes: 1 malformed parameters, 2 block or index beyond this device, 3 command not\n"
      "supported here, 8 unknown command, 104 a frame with a bad CRC1 or CRC2. The frame number\n"
      "of each command comes back in its answer.\n"
      "\n"
      "EBoot console and the network download:\n"
      "  --eboot-boot MODE  open: the terminal boots each time the application opens the port\n"
      "                     (default); menu: it sits at its menu from the start; signal: it boots\n"
      "                     on SIGUSR2 only\n"
      "  --eboot-state N=FILE  the settings the console saves with \"W\", kept across runs\n"
      "  --mac [N=]XX-XX-XX-XX-XX-XX  the factory MAC address (default 02-00-5C-4A-00-01); with\n"
      "                   several consoles the k-th (from 0) has it plus k, unless N= gives its own\n"
      "  --boot-delay S   the factory boot delay in seconds (default 3)\n"
      "  --format-ms MS   how long \"9\" formats (default 1500); --llformat-ms MS for \"F\" (300)\n"
      "  --udp-host ADDR  where BOOTME goes (default 127.0.0.1)\n"
      "  --bootme-port P  the PC's port for BOOTME (default 980)\n"
      "  --tftp-port P    the terminal's TFTP port (default 980), bound when \"X\" starts the download\n"
      "                   (a failure shows as \"TFTP FAILED ...\"); 0: any free port, bound at start and\n"
      "                   announced as \"TFTP PORT p COM<n>\" on stdout before READY\n"
      "  --bind [N=]ADDR  the address the terminal's sockets bind to (default 0.0.0.0; with several\n"
      "                   consoles the k-th binds 127.0.0.(11+k), so each has an address of its own)\n"
      "  --netns N=NAME   the console on COM N lives in the network namespace /run/netns/NAME\n"
      "  --tftp-new-tid   answer the write request from a new port, as RFC 1350 servers do\n"
      "                   (default: from the TFTP port itself, as the boot loader does)\n"
      "  --tftp-max-blksize N  the largest block size granted (default 1432)\n"
      "  --tftp-idle-ms MS     a transfer silent this long is given up, BOOTME resumes (10000)\n"
      "  --image-out [N=]FILE  the received image (N=: of the console on COM N)\n"
      "  --model N        the model the stamp must carry (default 0: not checked)\n"
      "  --stamp-keys HEX  the four 8-byte stamp keys, key 0 first (64 hex digits)\n"
      "  --foreign-addr ADDR  the foreign host of the faults foreign (default 127.0.0.66)\n"
      "After \"X\" the console sends an EDBG BOOTME every second from its TFTP port until a write\n"
      "request comes. The transfer ends with the EDBG end packet 45 44 42 47 FF 00 00 02 00 01 00;\n"
      "then the image is checked (BIN signature, every record inside the image's range with its\n"
      "checksum equal to its byte sum, the end record, the key string, the two bytes after it zero,\n"
      "the stamp unscrambled: serial = the MAC's last two bytes, model, valid BCD date and time)\n"
      "and reported on stdout as one line:\n"
      "  IMAGE OK bytes=<n> records=<r> serial=<s> model=<m> stamp=<YYYY-MM-DD HH:MM> blksize=<b>\n"
      "           repeats=<data blocks received again> ms=<transfer time> port=COM<n>\n"
      "  IMAGE BAD <reason>; <the same fields as far as known> blksize=<b> repeats=<r> ms=<t> port=COM<n>\n"
      "A transfer that breaks off (an error packet sent, silence) is reported as\n"
      "  TFTP FAILED <reason> port=COM<n>\n"
      "and the terminal announces itself with BOOTME again. Before READY each console is listed:\n"
      "  TERMINAL <k> eboot=COM<n> [jtag=COM<j> power=COM<p>] mac=<factory MAC> addr=<bind address>\n"
      "\n";
  // The faults come last because the --fault entry above promises them as the "list below".
  text += FaultHelp();
  return text;
}

}  // namespace sim
