/*
 * Checks the hash against fixed values, then checks that streamed and typed writes equal hashing
 * the same bytes as one message.
 */
#include "base/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string byte_range(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Reference values of SipHash-1-3 with a zero key from an independent implementation.
TEST(SipHash13, MatchesReferenceValues) {
  EXPECT_EQ(qv::siphash13("abc"), 13851880170939887858ULL);
  EXPECT_EQ(qv::siphash13(byte_range(15)), 17514137373579004394ULL);
  EXPECT_EQ(qv::siphash13(byte_range(64)), 8493894268803903686ULL);
}

TEST(SipHash13, StreamingWritesEqualOneMessage) {
  const std::string message = byte_range(64);
  // The hash consumes 8-byte words, so the splits fall before, on and after a word's end.
  for (size_t split : {0, 1, 7, 8, 9, 30, 63}) {
    qv::SipHasher13 hasher;
    hasher.write(message.data(), split);
    hasher.write(message.data() + split, message.size() - split);
    EXPECT_EQ(hasher.finish(), qv::siphash13(message)) << split;
  }
}

TEST(SipHash13, TypedWritesUseLittleEndianAndTextTerminator) {
  qv::SipHasher13 typed;
  typed.write_u64(0x0102030405060708ULL);
  typed.write_text("ab");
  // The literal is in two pieces because "\x01ab" would be read as one long hex escape. The length
  // is 8 + 2 + 1 for the terminator.
  EXPECT_EQ(typed.finish(), qv::siphash13(std::string("\x08\x07\x06\x05\x04\x03\x02\x01"
                                                      "ab\xFF",
                                                      11)));

  // The terminator after each text keeps "ab","c" apart from "a","bc".
  qv::SipHasher13 a, b;
  a.write_text("ab");
  a.write_text("c");
  b.write_text("a");
  b.write_text("bc");
  EXPECT_NE(a.finish(), b.finish());
}

}  // namespace
