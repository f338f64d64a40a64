/*
 * Checks the byte helpers under the TFTP packets: big-endian integers, text reversal, a fixed
 * packet's bytes, and the refusal of data shorter than the field.
 */
#include <gtest/gtest.h>

#include "wince/TrivialFTP.h"

TEST(WinceTftpPacket, FieldHelpers) {
  EXPECT_EQ(IntToBytes(2, 0x0102), std::string("\x01\x02", 2));
  EXPECT_EQ(IntToBytes(2, 0x10000), std::string("\x00\x00", 2));
  // Positions count from 1: first 3, count 2 takes FF FE.
  EXPECT_EQ(BytesToInt(std::string("\x00\x04\xff\xfe", 4), 3, 2), 0xFFFEu);
  EXPECT_EQ(ReverseString("abc"), "cba");
  EXPECT_EQ(kEndOfImagePacket, std::string("EDBG\xFF\x00\x00\x02\x00\x01\x00", 11));
  for (auto [text, first, count] : {std::tuple{std::string("\x04"), size_t(1), size_t(2)},
                                    std::tuple{std::string("\x00\x04\x00", 3), size_t(3), size_t(2)}}) {
    try {
      BytesToInt(text, first, count);
      ADD_FAILURE() << "short data accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), "Неверная длина данных");
    }
  }
}
