// The frame codec against frames worked out by hand, and every way a received frame fails.

#include <gtest/gtest.h>

#include <sstream>

#include "bootloader/DeviceUtils.h"
#include "bootloader/JTAGFrame.h"
#include "bootloader/untError.h"

namespace {

// Reads hex numbers parted by blanks, one byte each; an empty text gives an empty string, which
// the decode failures use.
std::string Bytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string out;
  unsigned v;
  while (in >> std::hex >> v) out += static_cast<char>(v);
  return out;
}

struct TEncodeCase {
  const char* Name;
  uint8_t FrameNumber;
  std::string Data;
  // Written as BytesToHex prints it, with a blank after the last byte too.
  const char* Frame;
};

// A frame is 02, the frame number, 00, the data length, the data, an XOR byte and a 16-bit sum,
// low byte first. Both checks leave out the leading 02. Baud-rate index 4 in frame 1:
// 01^00^02^37^04 = 30 and 01+00+02+37+04 = 3E, all in hex, so the frame ends in 30 3E 00.
TEST(JTAGFrameTest, EncodesTheWorkedFrames) {
  const TEncodeCase cases[] = {
      {"read device identifier", 0, Bytes("7A"), "02 00 00 01 7A 7B 7B 00 "},
      {"erase block 3", 5, Bytes("35 03 00"), "02 05 00 03 35 03 00 30 40 00 "},
      {"write baud-rate index 4", 1, Bytes("37 04"), "02 01 00 02 37 04 30 3E 00 "},
      {"read block 8", 3, Bytes("33 08"), "02 03 00 02 33 08 3A 40 00 "},
  };
  for (const auto& c : cases) {
    TCommandRec command;
    command.FrameNumber = c.FrameNumber;
    command.Data = c.Data;
    EXPECT_EQ(BytesToHex(TJTAGFrame::Encode(command)), c.Frame) << c.Name;
  }
}

// The length field is one byte, so 255 is the most it can hold: 4 bytes of head, 255 of data and 3
// of checks make 262. No data at all is refused as well.
TEST(JTAGFrameTest, EncodeTakesOneTo255DataBytes) {
  TCommandRec command;
  command.Data = std::string(255, '\x31');
  std::string frame = TJTAGFrame::Encode(command);
  EXPECT_EQ(frame.size(), 262u);
  EXPECT_EQ(static_cast<uint8_t>(frame[3]), 255);
  for (size_t bad : {0u, 256u}) {
    command.Data = std::string(bad, '\x31');
    EXPECT_THROW(TJTAGFrame::Encode(command), Exception) << bad;
  }
}

TEST(JTAGFrameTest, ChecksumsAreXorAndSixteenBitSum) {
  EXPECT_EQ(CalcCRC1(""), 0);
  EXPECT_EQ(CalcCRC2(""), 0);
  EXPECT_EQ(CalcCRC1(Bytes("05 00 03 35 03 00")), 0x30);
  EXPECT_EQ(CalcCRC2(Bytes("05 00 03 35 03 00")), 0x0040);
  EXPECT_EQ(CalcCRC2(std::string(300, '\xFF')), 10964);  // 76500 mod 65536
}

// The length 06 counts the command, the result code and four data bytes. Those data hold 02, the
// start byte, which must not be taken for a new frame.
TEST(JTAGFrameTest, DecodesAnswersWhoseDataHoldsSTX) {
  TAnswerRec answer;
  TJTAGFrame::Decode(Bytes("02 09 00 06 7A 00 02 02 00 02 77 8F 00"), answer);
  EXPECT_EQ(answer.FrameNumber, 9);
  EXPECT_EQ(answer.Reserved, 0);
  EXPECT_EQ(answer.Command, 0x7A);
  EXPECT_EQ(answer.ResultCode, 0);
  EXPECT_EQ(answer.Data, Bytes("02 02 00 02"));

  // The shortest accepted answer: its command and result bytes are the check bytes.
  TJTAGFrame::Decode(Bytes("02 00 00 00 00 00 00"), answer);
  EXPECT_EQ(answer.Command, 0);
  EXPECT_EQ(answer.Data, "");
}

// The CRC rows are the good frame of the test above with only check bytes changed. The last row
// alters just the high byte of the sum, so a decoder that compared the low byte alone would fail
// it.
TEST(JTAGFrameTest, DecodeFailuresCarryTheirCodes) {
  const struct {
    const char* Name;
    const char* Frame;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"six bytes", "02 00 00 00 00 00", -7, "Неверная длина ответа"},
      {"empty", "", -7, "Неверная длина ответа"},
      {"bad CRC1", "02 09 00 06 7A 00 02 02 00 02 78 8F 00", -16, "Неверный код CRC1"},
      {"both bad: CRC1 first", "02 09 00 06 7A 00 02 02 00 02 78 90 01", -16,
       "Неверный код CRC1"},
      {"CRC2 low byte", "02 09 00 06 7A 00 02 02 00 02 77 8E 00", -17, "Неверный код CRC2"},
      {"CRC2 high byte only", "02 09 00 06 7A 00 02 02 00 02 77 8F 01", -17,
       "Неверный код CRC2"},
  };
  for (const auto& c : cases) {
    TAnswerRec answer;
    try {
      TJTAGFrame::Decode(Bytes(c.Frame), answer);
      // Without this a frame that decodes would pass unnoticed, as the checks sit in the handler.
      ADD_FAILURE() << c.Name << ": decoded";
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.Code, c.Code) << c.Name;
      EXPECT_STREQ(e.what(), c.Message) << c.Name;
    }
  }
}

TEST(DriverErrorTest, ResultCodeTexts) {
  const struct {
    int32_t Code;
    const char* Text;
  } cases[] = {
      {0, "Ошибок нет"},
      {1, "Некорректные параметры в команде"},
      {2, "Некорректные параметры в команде для данной реализации КУ ТРК"},
      {3, "Команда не поддерживается в данной реализации КУ ТРК"},
      {4, "В системе нет выбранного РК"},
      {5, "Невозможно задать дозу"},
      {6, "Состояние РК не позволяет выполнить операцию"},
      {7, "Неизвестная ошибка"},
      {8, "Неизвестная команда"},
      {104, "Ошибка CRC"},
      {255, "Неизвестная ошибка"},
  };
  for (const auto& c : cases) EXPECT_STREQ(ResultCodeText(c.Code), c.Text) << c.Code;
  try {
    RaiseDriverError(kErrNoContact);
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.Code, -1);
    EXPECT_STREQ(e.what(), "Нет связи");
  }
}

// Numbers go low byte first, and BytesToInt counts positions from 1: position 2 in 00 FF FF FF FF
// skips the zero. IntToBytes with length 9 gives no bytes and BytesToInt with length 0 gives 0;
// neither throws.
TEST(DeviceUtilsTest, NumbersAndRanges) {
  EXPECT_EQ(BytesToHex(IntToBytes(2, 0x1234)), "34 12 ");
  EXPECT_EQ(IntToBytes(9, 1), "");
  EXPECT_EQ(BytesToInt(Bytes("78 56 34 12 FF"), 1, 4), 0x12345678u);
  EXPECT_EQ(BytesToInt(Bytes("00 FF FF FF FF"), 2, 4), 0xFFFFFFFFu);
  EXPECT_EQ(BytesToInt(Bytes("01"), 1, 0), 0u);
  EXPECT_EQ(BytesToHex(""), "");
  try {
    CheckRange("номера блока", 65536, 0, 65535);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Значение \"номера блока\" должно быть в диапазоне от 0 до 65535");
  }
  EXPECT_NO_THROW(CheckRange("скорости", 255, 0, 255));
}

}  // namespace
