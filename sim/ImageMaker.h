#pragma once
// vorlink-sim make-images: sample image files for a model's folder, made here from
// nothing (no terminal's real software): NK.bin in the BIN layout with the key string
// and an empty stamp, NBoot.bin and EBoot.nb0 sized for the boot ROM's flash, QvPwr.bin
// for the power board.

#include <string>
#include <vector>

namespace sim {

struct MakeImagesOptions {
  int Model = 0;
  std::string Folder;
  int NkKilobytes = 384;
  unsigned Seed = 1;
};

MakeImagesOptions ParseMakeImages(const std::vector<std::string>& args);

// Writes the four files; reports each on stdout ("<name> <bytes>").
void MakeImages(const MakeImagesOptions& options);

// The NK.bin content: BIN signature, image start and length, data records with their
// byte-sum checksums (one holds the key string followed by two zero bytes and eight
// zero stamp bytes), and the end record.
std::string MakeNkImage(int model, size_t bytes, unsigned seed);

}  // namespace sim
