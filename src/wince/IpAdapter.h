#pragma once
// The PC's network adapters with their ARP entries, and the job of pinning the terminal's
// address to its MAC address in the ARP table (SetStaticArpEntry) before the image is sent.
// Runs on the loader's worker thread; the objects are private to one call.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/untLogger.h"
#include "wince/ArpTable.h"

enum class TIpAdapterType : uint8_t { Other = 0, Ethernet = 1, TokenRing = 2, FDDI = 3, PPP = 4, Loopback = 5, SLIP = 6 };

TIpAdapterType AdapterTypeFromSystem(uint32_t type);

// Dotted decimal of an address in network byte order.
std::string IPToStr(uint32_t address);
// Hex pairs joined by hyphens over length bytes (at most 8).
std::string MACToStr(size_t length, const uint8_t* bytes);
// 17 characters, hex pairs joined by hyphens, any letter case; else "Неверный формат MAC адреса".
std::array<uint8_t, 6> StrToMAC(const std::string& text);
// The interface the system routes the address through; raises when there is none.
uint32_t GetBestAdapterIndex(const std::string& ip);
// Removes older entries for the address or the MAC on every adapter, then writes the
// static entry on the adapter with the best route to the address.
void SetStaticArpEntry(const std::string& ip, const std::string& mac);

class TIpAdapter {
 public:
  std::string FirstIPAddress() const { return IPAddresses.empty() ? std::string() : IPAddresses.front(); }
  void CreateArpEntry(const std::string& ip, const std::string& mac, TArpEntryType type);
  void SetArpEntry(const std::string& ip, const std::string& mac, TArpEntryType type);
  void StoreArpEntry(const std::string& ip, const std::string& mac, TArpEntryType type);
  void DeleteArpEntry(const std::string& ip, const std::string& mac);
  void DeleteArpEntriesByIP(const std::string& ip);
  void DeleteArpEntriesByMAC(const std::string& mac);

  uint32_t Index = 0;
  std::vector<std::string> IPAddresses;
  std::vector<std::string> SubnetMasks;
  TArpTable ArpTable;
  std::string Description;
  std::string AdapterName;
  TIpAdapterType AdapterType = TIpAdapterType::Other;
  bool DHCPEnabled = false;
  std::string MACAddress;

 private:
  void WriteArpEntry(bool create, const std::string& ip, const std::string& mac, TArpEntryType type);
  TLogger& GetLogger() { return Logger.Get(); }
  TLoggerHolder Logger{"TIpAdapter"};
};

class TIpAdapters {
 public:
  void ReadAdapters();
  void ReadArpTables();
  TIpAdapter* FindByIndex(uint32_t index);
  TIpAdapter& Add() { return *Items.emplace_back(std::make_unique<TIpAdapter>()); }
  size_t Count() const { return Items.size(); }

  std::vector<std::unique_ptr<TIpAdapter>> Items;

 private:
  TLogger& GetLogger() { return Logger.Get(); }
  TLoggerHolder Logger{"TIpAdapters"};
};
