#pragma once
// A flash memory that behaves like one: erased cells read 0xFF, and on a NOR-like chip
// programming can only clear bits, so writing over unerased flash stores the AND of the
// old and the new bytes (the corruption a real chip shows). A memory with its own page
// erase (the power board's loader) simply replaces what it stores.

#include <cstddef>
#include <string>

namespace sim {

class FlashModel {
 public:
  enum class Programming { ClearBitsOnly, Replace };

  FlashModel(size_t size, Programming mode);

  bool Contains(size_t offset, size_t length) const { return offset <= cells.size() && length <= cells.size() - offset; }

  void Erase(size_t offset, size_t length);
  void Program(size_t offset, const std::string& data);
  std::string Read(size_t offset, size_t length) const;
  // A cell that does not keep what it was given (for the corrupt fault).
  void FlipBit(size_t offset, int bit);

  // The whole content; Load takes a file as Save wrote it (a shorter one fills the start).
  void Save(const std::string& path) const;
  void Load(const std::string& path);

 private:
  std::string cells;
  Programming mode;
};

}  // namespace sim
