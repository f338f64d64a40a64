/*
 * Reads the adapters and the system's ARP rows into objects and changes the rows through them.
 * ReadAdapters rebuilds the list, then files each row under the adapter with the same interface
 * index. Changes go to the system only: ArpTable stays a snapshot of the last read, which is why
 * SetStaticArpEntry reads again after each round of deletions. A failed change raises an exception
 * that carries the system's text.
 */
#include "wince/IpAdapter.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/LogFile.h"
#include "platform/NetAdapters.h"
#include "platform/Platform.h"
#include "platform/UdpSocket.h"

namespace {

// The system's text, and which right is missing when it says so.
std::string SystemText(int code) {
  std::string text = platform::SystemErrorText(code);
  if (platform::IsPermissionError(code)) text += platform::PermissionHint();
  return text;
}

uint32_t AddressOrRaise(const std::string& ip) {
  uint32_t address = platform::InetAddr(ip);
  if (address == platform::kInaddrNone) throw Exception("Некорректный IP адрес");
  return address;
}

// Packs the six bytes as raw characters, the form PhysAddr takes; the explicit length keeps zero
// bytes, which would otherwise end the string.
std::string MacBytes(const std::string& mac) {
  std::array<uint8_t, 6> b = StrToMAC(mac);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Changes ASCII letters only, whatever the locale: 'a' (97) less 32 is 'A' (65).
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Knows capital letters only and gives -1 for the rest, so StrToMAC passes its text through Upper
// first.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TIpAdapterType AdapterTypeFromSystem(uint32_t type) {
  switch (type) {
    case 6: return TIpAdapterType::Ethernet;
    case 9: return TIpAdapterType::TokenRing;
    case 15: return TIpAdapterType::FDDI;
    case 23: return TIpAdapterType::PPP;
    case 24: return TIpAdapterType::Loopback;
    case 28: return TIpAdapterType::SLIP;
    default: return TIpAdapterType::Other;
  }
}

std::string IPToStr(uint32_t address) { return platform::InetNtoa(address); }

// The hyphen goes before each byte but the first, so the bytes 00 1A 2B give "00-1A-2B"; a length
// of 0 gives an empty text.
std::string MACToStr(size_t length, const uint8_t* bytes) {
  std::string text;
  for (size_t i = 0; i < length && i < 8; ++i) {
    if (i) text += '-';
    text += Format("%.2X", bytes[i]);
  }
  return text;
}

// The length is checked first, so the fixed positions that follow are all inside the text. Hyphens
// stand at 2, 5, 8, 11 and 14, and pair i starts at 3 * i: in "00-1A-2B-3C-4D-5E" pair 1 is '1'
// and 'A' at 3 and 4, which gives 1 * 16 + 10 = 26.
std::array<uint8_t, 6> StrToMAC(const std::string& text) {
  std::array<uint8_t, 6> bytes{};
  bool ok = text.size() == 17;
  for (size_t i = 2; ok && i < 17; i += 3) ok = text[i] == '-';
  const std::string up = Upper(text);
  for (size_t i = 0; ok && i < 6; ++i) {
    int hi = HexValue(up[3 * i]), lo = HexValue(up[3 * i + 1]);
    // Pairs that are not hexadecimal are refused as well, not turned into some byte.
    if (hi < 0 || lo < 0) ok = false;
    else bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  if (!ok) throw Exception("Неверный формат MAC адреса");
  return bytes;
}

uint32_t GetBestAdapterIndex(const std::string& ip) {
  uint32_t index = 0;
  int error = platform::GetBestInterface(platform::InetAddr(ip), index);
  if (error)
    throw Exception("Невозможно определить сетевой адаптер с маршрутизацией до " + ip + " Ошибка: " +
                    platform::SystemErrorText(error));
  return index;
}

// Common body of create and set, which differ only in the system call and the texts. Address and
// MAC are converted before the call, so a malformed one raises while the system's table is still
// unchanged.
void TIpAdapter::WriteArpEntry(bool create, const std::string& ip, const std::string& mac, TArpEntryType type) {
  GetLogger().Debug(Format(create ? "(%s).CreateArpEntry(%s; %s; %s)" : "(%s).SetArpEntry(%s; %s; %s)",
                           FirstIPAddress().c_str(), ip.c_str(), mac.c_str(), ArpTypeToStr(type)));
  platform::TNetArpRow row;
  row.Address = AddressOrRaise(ip);
  row.PhysAddr = MacBytes(mac);
  row.Type = ArpTypeToSystem(type);
  row.Index = Index;
  int error = create ? platform::CreateArpRow(row) : platform::SetArpRow(row);
  if (error)
    throw Exception((create ? "Ошибка добавления ARP записи: " : "Ошибка изменения ARP записи: ") + SystemText(error));
}

void TIpAdapter::CreateArpEntry(const std::string& ip, const std::string& mac, TArpEntryType type) {
  WriteArpEntry(true, ip, mac, type);
}

void TIpAdapter::SetArpEntry(const std::string& ip, const std::string& mac, TArpEntryType type) {
  WriteArpEntry(false, ip, mac, type);
}

// Changes the row when the snapshot already pairs this address with this MAC, else creates one.
// MACs are compared without regard to case because the snapshot holds capitals from MACToStr;
// addresses are compared as text, so ip must be written as IPToStr writes it.
void TIpAdapter::StoreArpEntry(const std::string& ip, const std::string& mac, TArpEntryType type) {
  for (const TArpTableItem& item : ArpTable.Items)
    if (item.IPAddress == ip && Upper(item.MACAddress) == Upper(mac)) return SetArpEntry(ip, mac, type);
  CreateArpEntry(ip, mac, type);
}

void TIpAdapter::DeleteArpEntry(const std::string& ip, const std::string& mac) {
  GetLogger().Debug(Format("(%s).DeleteArpEntry(%s; %s)", FirstIPAddress().c_str(), ip.c_str(), mac.c_str()));
  if (ip.empty() && mac.empty()) throw Exception("Невозможно удалить ARP запись с пустыми параметрами");
  platform::TNetArpRow row;
  row.Index = Index;
  row.Address = AddressOrRaise(ip);
  // With an empty mac the row names only the interface and the address.
  if (!mac.empty()) row.PhysAddr = MacBytes(mac);
  if (int error = platform::DeleteArpRow(row)) throw Exception("Ошибка удаления ARP записи: " + SystemText(error));
}

// Looping over the table while deleting works because DeleteArpEntry leaves the snapshot alone.
// The first deletion that fails raises, and the entries after it stay.
void TIpAdapter::DeleteArpEntriesByIP(const std::string& ip) {
  for (const TArpTableItem& item : ArpTable.Items)
    if (item.IPAddress == ip) DeleteArpEntry(item.IPAddress, item.MACAddress);
}

void TIpAdapter::DeleteArpEntriesByMAC(const std::string& mac) {
  for (const TArpTableItem& item : ArpTable.Items)
    if (Upper(item.MACAddress) == Upper(mac)) DeleteArpEntry(item.IPAddress, item.MACAddress);
}

void TIpAdapters::ReadAdapters() {
  GetLogger().Debug("ReadAdapters");
  // Destroys the adapters of the previous read, so a pointer from FindByIndex must not be kept
  // across a call.
  Items.clear();
  std::vector<platform::TNetAdapterInfo> infos;
  // A list that cannot be read stays empty; nothing is reported.
  if (platform::GetNetAdapters(infos) != 0) return;
  for (const platform::TNetAdapterInfo& info : infos) {
    TIpAdapter& a = Add();
    a.Index = info.Index;
    a.AdapterName = info.AdapterName;
    a.Description = info.Description;
    a.AdapterType = AdapterTypeFromSystem(info.Type);
    a.DHCPEnabled = info.DHCPEnabled;
    a.MACAddress = MACToStr(info.HardwareAddress.size(), reinterpret_cast<const uint8_t*>(info.HardwareAddress.data()));
    for (const platform::TNetAdapterAddress& address : info.Addresses) {
      a.IPAddresses.push_back(address.IPAddress);
      a.SubnetMasks.push_back(address.SubnetMask);
    }
    GetLogger().Debug(Format("Adapter: 0x%u (%s) \"%s\"", a.Index, a.FirstIPAddress().c_str(), a.Description.c_str()));
  }
  // Must come last: the rows find their adapter by the Index values filled in above.
  ReadArpTables();
}

// Appends without clearing, so it counts on the empty tables of adapters just made by
// ReadAdapters.
void TIpAdapters::ReadArpTables() {
  GetLogger().Debug("ReadArpTables");
  std::vector<platform::TNetArpRow> rows;
  if (platform::GetArpRows(rows) != 0) return;
  for (const platform::TNetArpRow& row : rows) {
    TIpAdapter* adapter = FindByIndex(row.Index);
    // Rows of an interface that is not in the list are passed over.
    if (!adapter) continue;
    TArpTableItem& item = adapter->ArpTable.Add();
    item.IPAddress = IPToStr(row.Address);
    item.MACAddress = MACToStr(row.PhysAddr.size(), reinterpret_cast<const uint8_t*>(row.PhysAddr.data()));
    item.EntryType = ArpTypeFromSystem(row.Type);
  }
}

TIpAdapter* TIpAdapters::FindByIndex(uint32_t index) {
  for (auto& a : Items)
    if (a->Index == index) return a.get();
  return nullptr;
}

// The first round removes rows with this address, the second those with this MAC. The read between
// them matters: a row that matches both would otherwise still be in the snapshot and be deleted
// twice. The last read lets StoreArpEntry choose between set and create by what is left.
void SetStaticArpEntry(const std::string& ip, const std::string& mac) {
  TIpAdapters adapters;
  adapters.ReadAdapters();
  for (auto& a : adapters.Items) a->DeleteArpEntriesByIP(ip);
  adapters.ReadAdapters();
  for (auto& a : adapters.Items) a->DeleteArpEntriesByMAC(mac);
  adapters.ReadAdapters();
  TIpAdapter* best = adapters.FindByIndex(GetBestAdapterIndex(ip));
  // When the best interface is not in the list, the job ends here with the old entries removed and
  // no new one written.
  if (!best) return;
  GetLogFile().Debug(Format("Выбран адаптер с лучшей маршрутизацией до %s : (%s) - %s", ip.c_str(),
                            best->FirstIPAddress().c_str(), best->Description.c_str()));
  best->StoreArpEntry(ip, mac, TArpEntryType::Static);
}
