/*
 * Keeps a block's Owner pointer and the owner's list in step: SetOwner changes both, and
 * construction, destruction and Clear rely on it.
 */
#include "bootloader/DataBlock.h"

#include <algorithm>

TDataBlock::TDataBlock(TDataBlocks* owner, const TDataBlockRec& rec) : Rec(rec) { SetOwner(owner); }

TDataBlock::~TDataBlock() { SetOwner(nullptr); }

void TDataBlock::SetOwner(TDataBlocks* owner) {
  // The same owner again changes nothing, so the block keeps its place in the order.
  if (owner == Owner) return;
  if (Owner) {
    auto& list = Owner->List;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  if (owner) owner->List.push_back(this);
  Owner = owner;
}

TDataBlocks::~TDataBlocks() { Clear(); }

void TDataBlocks::Clear() {
  // Each block unlinks itself as it goes.
  while (!List.empty()) delete List.back();
}

TDataBlock& TDataBlocks::Add(const TDataBlockRec& rec) { return *new TDataBlock(this, rec); }
