/*
 * Checks the digest against published vectors, and the piecewise path against the one-shot one.
 */
#include "app/core/base/sha256.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

// FIPS 180-2, appendix B.
TEST(Sha256, StandardVectorsAtOnceAndInPieces) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  // The empty piece must leave the digest unchanged.
  for (const char* piece : {"a", "", "bc"}) pieces.add(piece);
  EXPECT_EQ(pieces.hex(), sha256_hex("abc"));
}

}  // namespace
}  // namespace vexo
