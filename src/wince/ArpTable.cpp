/*
 * Maps ARP entry types between the system's row numbers, the program's enum and the words written
 * to the log; the numberings differ (Static is 3 in the enum, 4 in the system), so a cast cannot
 * replace these switches.
 */
#include "wince/ArpTable.h"

TArpEntryType ArpTypeFromSystem(uint32_t type) {
  switch (type) {
    case 2: return TArpEntryType::Invalid;
    case 3: return TArpEntryType::Dynamic;
    case 4: return TArpEntryType::Static;
    default: return TArpEntryType::Other;
  }
}

uint32_t ArpTypeToSystem(TArpEntryType type) {
  switch (type) {
    case TArpEntryType::Invalid: return 2;
    case TArpEntryType::Dynamic: return 3;
    case TArpEntryType::Static: return 4;
    default: return 1;
  }
}

const char* ArpTypeToStr(TArpEntryType type) {
  switch (type) {
    case TArpEntryType::Invalid: return "Invalid";
    case TArpEntryType::Dynamic: return "Dynamic";
    case TArpEntryType::Static: return "Static";
    default: return "Other";
  }
}
