// SHA-256 against the published vectors and, at the padding's edges, against digests made
// by another implementation (Python's hashlib).
#include <gtest/gtest.h>

#include "core/Sha256.h"

namespace {

std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 255);
  return bytes;
}

}  // namespace

TEST(Sha256, KnownVectors) {
  const struct {
    std::string Input, Digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // One byte short of room for the length, exactly none, and either side of a block.
      {Pattern(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {Pattern(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {Pattern(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {Pattern(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {Pattern(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.Input), c.Digest) << c.Input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string data = Pattern(1000);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 999u}) {
    TSha256 sha;
    for (size_t at = 0; at < data.size(); at += piece) sha.Update(data.substr(at, piece));
    EXPECT_EQ(DigestHex(sha.Final()), "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371") << piece;
  }
}
