#pragma once
// The ARP entries of one network adapter, as read from the system.

#include <cstdint>
#include <string>
#include <vector>

enum class TArpEntryType : uint8_t { Other = 0, Invalid = 1, Dynamic = 2, Static = 3 };

// The system's row types: 1 other, 2 invalid, 3 dynamic, 4 static.
TArpEntryType ArpTypeFromSystem(uint32_t type);
uint32_t ArpTypeToSystem(TArpEntryType type);
const char* ArpTypeToStr(TArpEntryType type);

struct TArpTableItem {
  std::string IPAddress;
  std::string MACAddress;  // 00-1A-2B-3C-4D-5E
  TArpEntryType EntryType = TArpEntryType::Other;
};

class TArpTable {
 public:
  TArpTableItem& Add() { return Items.emplace_back(); }
  size_t Count() const { return Items.size(); }
  void Clear() { Items.clear(); }

  std::vector<TArpTableItem> Items;
};
