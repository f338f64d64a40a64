/*
 * Turns boot settings into key=value lines and back, and checks the address texts they hold. Parse
 * lays what it reads over the values already in the object, so a caller puts the defaults in
 * first. The two address checks also judge answers typed at the console.
 */
#include "EBootConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/Format.h"

namespace sim {

namespace {

bool ParseQuad(const std::string& text, uint32_t& value) {
  unsigned a, b, c, d;
  char tail;
  // The extra %c must stay unread: a count of 5 means text follows the last part. The loop below
  // refuses the blanks and signs that %u would accept.
  if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  for (char ch : text)
    if (!(ch == '.' || (ch >= '0' && ch <= '9'))) return false;
  value = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

bool ParseSix(const std::string& text, std::array<uint8_t, 6>& out) {
  unsigned v[6];
  char tail;
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  // Written only once six parts have matched, so a malformed line leaves the old address whole.
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(v[i]);
  return true;
}

}  // namespace

std::string MacText(const std::array<uint8_t, 6>& mac, char sep) {
  return Format("%02X%c%02X%c%02X%c%02X%c%02X%c%02X", mac[0], sep, mac[1], sep, mac[2], sep, mac[3], sep, mac[4],
                sep, mac[5]);
}

bool IsIpAddress(const std::string& text) {
  uint32_t v;
  return ParseQuad(text, v);
}

bool IsSubnetMask(const std::string& text) {
  uint32_t v;
  if (!ParseQuad(text, v)) return false;
  uint32_t inverted = ~v;
  return (inverted & (inverted + 1)) == 0;  // ones then zeros
}

std::string EBootConfig::Serialize() const {
  std::ostringstream s;
  s << "ip=" << Ip << "\n"
    << "mask=" << Mask << "\n"
    << "bootdelay=" << BootDelay << "\n"
    << "dhcp=" << Dhcp << "\n"
    << "launchexisting=" << LaunchExisting << "\n"
    << "programram=" << ProgramRamImage << "\n"
    << "kerneldebugger=" << KernelDebugger << "\n"
    << "binfs=" << SupportBinFS << "\n"
    << "usb=" << Usb << "\n"
    << "mac=" << MacText(Mac, ':') << "\n"
    << "udid=" << MacText(Udid, ':') << "\n"
    << "image=" << ImageInFlash << "\n";
  return s.str();
}

void EBootConfig::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Matches the 1 that Serialize streams for true; any other text counts as false.
    bool flag = value == "1";
    if (key == "ip" && IsIpAddress(value)) Ip = value;
    else if (key == "mask" && IsSubnetMask(value)) Mask = value;
    else if (key == "bootdelay") BootDelay = std::max(1, std::atoi(value.c_str()));
    else if (key == "dhcp") Dhcp = flag;
    else if (key == "launchexisting") LaunchExisting = flag;
    else if (key == "programram") ProgramRamImage = flag;
    else if (key == "kerneldebugger") KernelDebugger = flag;
    else if (key == "binfs") SupportBinFS = flag;
    else if (key == "usb") Usb = flag;
    else if (key == "mac") ParseSix(value, Mac);
    else if (key == "udid") ParseSix(value, Udid);
    else if (key == "image") ImageInFlash = flag;
  }
}

}  // namespace sim
