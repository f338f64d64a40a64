#pragma once
// The PC's network adapters and ARP table, as the IP helper library shows them on Windows
// (rtnetlink here). Adapter and row types use the Windows numbers (adapter type 6 Ethernet,
// 24 loopback, ...; ARP type 1 other, 2 invalid, 3 dynamic, 4 static) so callers map them
// once. Error results are system error codes; SystemErrorText gives their text.
// Every call opens its own netlink socket: any thread may call, in the network namespace
// of the calling thread.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TNetAdapterAddress {
  std::string IPAddress;  // dotted decimal
  std::string SubnetMask;
};

struct TNetAdapterInfo {
  uint32_t Index = 0;
  std::string AdapterName;
  std::string Description;
  uint32_t Type = 1;  // Windows adapter type (MIB_IF_TYPE_*)
  bool DHCPEnabled = false;
  std::string HardwareAddress;  // raw bytes, at most 8
  std::vector<TNetAdapterAddress> Addresses;
};

struct TNetArpRow {
  uint32_t Index = 0;
  std::string PhysAddr;  // raw bytes, at most 8
  uint32_t Address = 0;  // network byte order
  uint32_t Type = 1;     // Windows ARP row type
};

// Adapters without loopback, as GetAdaptersInfo lists them. 0 or an error code.
int GetNetAdapters(std::vector<TNetAdapterInfo>& adapters);
// Every IPv4 neighbour row of every interface. 0 or an error code.
int GetArpRows(std::vector<TNetArpRow>& rows);
// The interface the system would use towards the address (network byte order).
int GetBestInterface(uint32_t address, uint32_t& index);
// Add a row (fails when one exists), change an existing row, delete a row.
int CreateArpRow(const TNetArpRow& row);
int SetArpRow(const TNetArpRow& row);
int DeleteArpRow(const TNetArpRow& row);

// True when the error code means the calling process lacks the right to change the table.
bool IsPermissionError(int code);
// Which right that is, as the user is told after the system's text (" (...)").
std::string PermissionHint();

}  // namespace platform
