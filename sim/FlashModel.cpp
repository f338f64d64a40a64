/*
 * Simulates a flash chip as one string of cells whose size is fixed at construction, with
 * out-of-range erases, writes and reads refused by an exception before a cell changes.
 */
#include "FlashModel.h"

#include <stdexcept>

#include "platform/Platform.h"

namespace sim {

FlashModel::FlashModel(size_t size, Programming m) : cells(size, '\xFF'), mode(m) {}

void FlashModel::Erase(size_t offset, size_t length) {
  if (!Contains(offset, length)) throw std::out_of_range("erase beyond the flash");
  cells.replace(offset, length, length, '\xFF');
}

void FlashModel::Program(size_t offset, const std::string& data) {
  if (!Contains(offset, data.size())) throw std::out_of_range("write beyond the flash");
  for (size_t i = 0; i < data.size(); ++i) {
    char& cell = cells[offset + i];
    // With ClearBitsOnly, writing 0x3C over 0xF0 leaves 0x30, while over an erased 0xFF it leaves
    // 0x3C.
    cell = mode == Programming::ClearBitsOnly ? static_cast<char>(cell & data[i]) : data[i];
  }
}

std::string FlashModel::Read(size_t offset, size_t length) const {
  if (!Contains(offset, length)) throw std::out_of_range("read beyond the flash");
  return cells.substr(offset, length);
}

void FlashModel::FlipBit(size_t offset, int bit) {
  // An offset past the end is ignored here, not thrown.
  if (offset < cells.size()) cells[offset] = static_cast<char>(cells[offset] ^ (1 << bit));
}

void FlashModel::Save(const std::string& path) const { platform::ReplaceFileContents(path, cells); }

void FlashModel::Load(const std::string& path) {
  std::string data = platform::ReadWholeFile(path);
  if (data.size() > cells.size()) throw std::runtime_error(path + " is larger than the flash");
  // Equal lengths are swapped, so the flash keeps its size and cells past the file's end keep
  // their bytes.
  cells.replace(0, data.size(), data);
}

}  // namespace sim
