/*
 * Reads the system's adapter list and ARP table into the program's own records, and hands ARP
 * changes and interface lookups to the system. Both list readers empty the caller's vector, ask
 * for the needed size with a null buffer, fetch into a local one and convert it entry by entry.
 * The ARP changers share one conversion in the other direction. No state is kept between calls.
 */
#include "platform/NetAdapters.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

// The IP helper library as it is: GetAdaptersInfo, GetIpNetTable, GetBestInterface and
// Create/Set/DeleteIpNetEntry. Results are its own error codes.

namespace platform {
namespace {

MIB_IPNETROW ToSystem(const TNetArpRow& row) {
  MIB_IPNETROW r;
  ZeroMemory(&r, sizeof r);
  r.dwIndex = row.Index;
  // The fixed array holds MAXLEN_PHYSADDR (8) bytes, so a longer address is cut to keep the copy
  // inside it. A 6-byte address gives length 6 and leaves the last two bytes zero.
  r.dwPhysAddrLen = static_cast<DWORD>(std::min<size_t>(row.PhysAddr.size(), MAXLEN_PHYSADDR));
  std::memcpy(r.bPhysAddr, row.PhysAddr.data(), r.dwPhysAddrLen);
  r.dwAddr = row.Address;
  r.dwType = row.Type;
  return r;
}

}  // namespace

int GetNetAdapters(std::vector<TNetAdapterInfo>& adapters) {
  adapters.clear();
  ULONG size = 0;
  DWORD r = GetAdaptersInfo(nullptr, &size);
  // With no buffer, overflow is the expected answer. Success means there was nothing to fetch and
  // becomes ERROR_NO_DATA, so an empty list is an error here, unlike in GetArpRows.
  if (r != ERROR_BUFFER_OVERFLOW) return r == NO_ERROR ? ERROR_NO_DATA : static_cast<int>(r);
  std::vector<char> buffer;
  // The list may grow between the two calls; ask again with the size it names then.
  do {
    buffer.resize(size);
    r = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  } while (r == ERROR_BUFFER_OVERFLOW);
  if (r != NO_ERROR) return static_cast<int>(r);
  // The entries are linked by pointers into the buffer, which must not be resized during the walk.
  for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
    TNetAdapterInfo info;
    info.Index = a->Index;
    info.AdapterName = a->AdapterName;
    info.Description = a->Description;
    info.Type = a->Type;
    info.DHCPEnabled = a->DhcpEnabled != 0;
    info.HardwareAddress.assign(reinterpret_cast<const char*>(a->Address),
                                std::min<size_t>(a->AddressLength, 8));
    // The first address record is embedded in the adapter, so this runs at least once; an adapter
    // without an address typically gives 0.0.0.0.
    for (const IP_ADDR_STRING* ip = &a->IpAddressList; ip; ip = ip->Next)
      info.Addresses.push_back({ip->IpAddress.String, ip->IpMask.String});
    adapters.push_back(std::move(info));
  }
  return 0;
}

int GetArpRows(std::vector<TNetArpRow>& rows) {
  rows.clear();
  ULONG size = 0;
  DWORD r = GetIpNetTable(nullptr, &size, TRUE);
  if (r == ERROR_NO_DATA) return 0;
  if (r != ERROR_INSUFFICIENT_BUFFER) return r == NO_ERROR ? 0 : static_cast<int>(r);
  std::vector<char> buffer;
  do {
    buffer.resize(size);
    r = GetIpNetTable(reinterpret_cast<MIB_IPNETTABLE*>(buffer.data()), &size, TRUE);
  } while (r == ERROR_INSUFFICIENT_BUFFER);
  // The table can become empty after the size was asked, which is still success with no rows.
  if (r == ERROR_NO_DATA) return 0;
  if (r != NO_ERROR) return static_cast<int>(r);
  const auto* table = reinterpret_cast<const MIB_IPNETTABLE*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IPNETROW& s = table->table[i];
    TNetArpRow row;
    row.Index = s.dwIndex;
    row.PhysAddr.assign(reinterpret_cast<const char*>(s.bPhysAddr),
                        std::min<DWORD>(s.dwPhysAddrLen, MAXLEN_PHYSADDR));
    row.Address = s.dwAddr;
    row.Type = s.dwType;
    rows.push_back(std::move(row));
  }
  return 0;
}

int GetBestInterface(uint32_t address, uint32_t& index) {
  DWORD best = 0;
  // The :: is needed: inside the namespace the plain name finds this function instead. The
  // caller's index changes only on success.
  DWORD r = ::GetBestInterface(address, &best);
  if (r == NO_ERROR) index = best;
  return static_cast<int>(r);
}

int CreateArpRow(const TNetArpRow& row) {
  MIB_IPNETROW r = ToSystem(row);
  return static_cast<int>(CreateIpNetEntry(&r));
}

int SetArpRow(const TNetArpRow& row) {
  MIB_IPNETROW r = ToSystem(row);
  return static_cast<int>(SetIpNetEntry(&r));
}

int DeleteArpRow(const TNetArpRow& row) {
  MIB_IPNETROW r = ToSystem(row);
  return static_cast<int>(DeleteIpNetEntry(&r));
}

// Starts with a space so that it can directly follow an error text.
std::string PermissionHint() {
  return " (изменение таблицы ARP требует прав администратора: запустите программу от имени администратора)";
}

bool IsPermissionError(int code) {
  // Changing the ARP table takes an administrator (or a member of Network Configuration
  // Operators); others are refused with access denied.
  return code == ERROR_ACCESS_DENIED || code == ERROR_NETWORK_ACCESS_DENIED ||
         code == 740 /* ERROR_ELEVATION_REQUIRED */;
}

}  // namespace platform
