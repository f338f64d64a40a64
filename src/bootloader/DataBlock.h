#pragma once
// The images of one boot-loader write: each one file's bytes, its flash address, its file
// name and whether it is read back. A list owns its blocks; the order of adding is the
// order of writing. Not thread-safe: the loader builds the list before a run and leaves it
// alone while the run reads it.

#include <cstdint>
#include <string>
#include <vector>

struct TDataBlockRec {
  std::string Data;      // the whole image file
  int32_t Address = 0;   // byte address in flash, a multiple of the block size
  std::string FileName;  // full path; its name part goes into the status texts
  bool Verify = false;   // read back and compare after writing
};

class TDataBlocks;

class TDataBlock {
 public:
  // Joins owner's list (when given) with a copy of rec.
  TDataBlock(TDataBlocks* owner, const TDataBlockRec& rec);
  // Leaves the owner's list.
  ~TDataBlock();
  TDataBlock(const TDataBlock&) = delete;
  TDataBlock& operator=(const TDataBlock&) = delete;

  // Moves the block to another list (appended at its end), or out of any list (nullptr).
  void SetOwner(TDataBlocks* owner);
  TDataBlocks* GetOwner() const { return Owner; }

  TDataBlockRec Rec;

 private:
  TDataBlocks* Owner = nullptr;
};

class TDataBlocks {
 public:
  TDataBlocks() = default;
  ~TDataBlocks();
  TDataBlocks(const TDataBlocks&) = delete;
  TDataBlocks& operator=(const TDataBlocks&) = delete;

  // Destroys every block.
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(List.size()); }
  TDataBlock& Items(int32_t index) const { return *List.at(static_cast<size_t>(index)); }
  TDataBlock& Add(const TDataBlockRec& rec);

 private:
  friend class TDataBlock;
  std::vector<TDataBlock*> List;
};
