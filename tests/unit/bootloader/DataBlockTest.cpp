// TDataBlocks and TDataBlock: order of adding, moving between lists, unlinking on destruction.

#include <gtest/gtest.h>

#include "bootloader/DataBlock.h"

namespace {

TDataBlockRec Rec(const std::string& name, int32_t address) {
  TDataBlockRec rec;
  rec.FileName = name;
  rec.Address = address;
  rec.Data = name;
  return rec;
}

TEST(DataBlocks, KeepTheOrderOfAddingAndOwnTheirBlocks) {
  TDataBlocks blocks;
  TDataBlock& a = blocks.Add(Rec("a", 0));
  blocks.Add(Rec("b", 0x8000));
  ASSERT_EQ(blocks.Count(), 2);
  EXPECT_EQ(&blocks.Items(0), &a);
  EXPECT_EQ(blocks.Items(1).Rec.Address, 0x8000);
  EXPECT_EQ(a.GetOwner(), &blocks);

  delete &a;  // a block that goes leaves its list
  ASSERT_EQ(blocks.Count(), 1);
  EXPECT_EQ(blocks.Items(0).Rec.FileName, "b");
  blocks.Clear();
  EXPECT_EQ(blocks.Count(), 0);
}

TEST(DataBlocks, SetOwnerMovesABlockToTheEndOfAnotherList) {
  TDataBlocks first, second;
  TDataBlock& a = first.Add(Rec("a", 0));
  first.Add(Rec("b", 0));
  second.Add(Rec("c", 0));
  a.SetOwner(&second);
  ASSERT_EQ(first.Count(), 1);
  ASSERT_EQ(second.Count(), 2);
  EXPECT_EQ(&second.Items(1), &a);
  a.SetOwner(&second);  // the current owner: nothing changes
  EXPECT_EQ(second.Count(), 2);

  TDataBlock loose(nullptr, Rec("d", 0));
  EXPECT_EQ(loose.GetOwner(), nullptr);
}

}  // namespace
