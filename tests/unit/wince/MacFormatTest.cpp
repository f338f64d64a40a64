/*
 * Checks the conversions between MAC addresses, ARP entry types and their text or system numbers,
 * then the adapter list of the machine the tests run on. The conversions have exact expected
 * results. Adapters differ between machines, so there only rules for whatever is listed are
 * asserted, and the loop over them passes on an empty list.
 */
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "support/TestEnv.h"
#include "wince/IpAdapter.h"

TEST(WinceMacFormat, StrToMACAcceptsHyphenPairsInAnyCase) {
  using Bytes = std::array<uint8_t, 6>;
  EXPECT_EQ(StrToMAC("00-1A-2B-3C-4D-5E"), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(StrToMAC("00-1a-2b-3c-4d-5e"), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(StrToMAC("FF-ff-00-09-a0-0F"), (Bytes{0xFF, 0xFF, 0x00, 0x09, 0xA0, 0x0F}));
  // Wrong lengths, separators and digits must throw. "5 " and "+1" keep the full 17 characters, so
  // a length check alone, or a number parser that takes signs, would let them through.
  for (const char* bad : {"", "00-1A-2B-3C-4D", "00:1A:2B:3C:4D:5E", "00-1A-2B-3C-4D-5E-", "001A-2B-3C-4D-5E-6",
                          "0G-1A-2B-3C-4D-5E", "00-1A-2B-3C-4D-5 ", "+1-1A-2B-3C-4D-5E"}) {
    try {
      StrToMAC(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), "Неверный формат MAC адреса") << bad;
    }
  }
}

TEST(WinceMacFormat, MACToStrAndTypes) {
  const uint8_t mac[8] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
  // The length argument decides how many bytes are printed; hyphens stand only between pairs, so
  // length 0 gives an empty string.
  EXPECT_EQ(MACToStr(6, mac), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(MACToStr(8, mac), "00-1A-2B-3C-4D-5E-6F-70");
  EXPECT_EQ(MACToStr(0, mac), "");
  for (uint32_t system : {0u, 1u, 5u, 99u}) EXPECT_EQ(ArpTypeFromSystem(system), TArpEntryType::Other);
  for (TArpEntryType t : {TArpEntryType::Invalid, TArpEntryType::Dynamic, TArpEntryType::Static})
    EXPECT_EQ(ArpTypeFromSystem(ArpTypeToSystem(t)), t);
  EXPECT_STREQ(ArpTypeToStr(TArpEntryType::Static), "Static");
}

TEST(WinceMacFormat, ReadOnlyViewOfThisMachine) {
  TIpAdapters adapters;
  adapters.ReadAdapters();
  for (auto& a : adapters.Items) {
    EXPECT_NE(a->AdapterType, TIpAdapterType::Loopback) << a->AdapterName;
    EXPECT_FALSE(a->IPAddresses.empty());
    EXPECT_EQ(a->IPAddresses.size(), a->SubnetMasks.size());
  }
  // Loopback carries 127.0.0.1 and is never a listed adapter. (wine names the adapter of
  // the default route as the best towards 127.0.0.1.)
  if (!testenv::UnderWine()) {
    EXPECT_EQ(adapters.FindByIndex(GetBestAdapterIndex("127.0.0.1")), nullptr);
  }
}
