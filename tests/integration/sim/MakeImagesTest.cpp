// vorlink-sim make-images: files a model folder can hold, sized for the flash they go to.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "NetPeer.h"
#include "support/ReadAll.h"
#include "support/SimProcess.h"

namespace {

TEST(SimMakeImages, FourFilesThatFitWhereTheyAreWritten) {
  char dir[] = "/tmp/vorlink-sim-make-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string folder = std::string(dir) + "/model7";
  std::string out;
  ASSERT_EQ(SimProcess::MakeImages(folder, &out), 0) << out;

  std::string nboot = testfile::ReadAll(folder + "/NBoot.bin");
  std::string eboot = testfile::ReadAll(folder + "/EBoot.nb0");
  std::string power = testfile::ReadAll(folder + "/QvPwr.bin");
  std::string nk = testfile::ReadAll(folder + "/NK.bin");
  // NBoot from flash block 0 must end before EBoot's block 256 (0x8000); EBoot must fit the
  // boot ROM's 704 KiB, QvPwr the power board's 64 KiB.
  EXPECT_GT(nboot.size(), 0u);
  EXPECT_LE((nboot.size() + 511) / 512 * 512, 0x8000u);
  EXPECT_GT(eboot.size(), 64u * 1024);
  EXPECT_LE(0x8000 + (eboot.size() + 511) / 512 * 512, 704u * 1024);
  EXPECT_GT(power.size(), 0u);
  EXPECT_LE((power.size() + 255) / 256 * 256, 64u * 1024);
  EXPECT_GE(nk.size(), 200u * 1024) << "a few hundred KB";

  // NK.bin: the BIN layout, every record's checksum its byte sum, the end record last,
  // the key string once with room for the stamp after it.
  ASSERT_EQ(nk.substr(0, 7), "B000FF\n");
  size_t pos = 15;
  int records = 0;
  bool ended = false;
  while (pos + 12 <= nk.size()) {
    uint32_t address = Le32(nk, pos), length = Le32(nk, pos + 4), sum = Le32(nk, pos + 8);
    if (address == 0 && sum == 0) {
      ended = pos + 12 == nk.size();
      break;
    }
    ASSERT_LE(pos + 12 + length, nk.size());
    uint32_t actual = 0;
    for (size_t i = pos + 12; i < pos + 12 + length; ++i) actual += static_cast<unsigned char>(nk[i]);
    EXPECT_EQ(actual, sum) << "record " << records;
    pos += 12 + length;
    ++records;
  }
  EXPECT_TRUE(ended);
  EXPECT_GT(records, 2);
  const std::string key = KeyString();
  size_t at = nk.find(key);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(nk.find(key, at + 1), std::string::npos);
  EXPECT_EQ(nk.substr(at + key.size(), 10), std::string(10, '\0'));

  for (const char* f : {"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"}) std::remove((folder + "/" + f).c_str());
  rmdir(folder.c_str());
  rmdir(dir);
}

}  // namespace
