/*
 * Computes SipHash-1-3 over a byte stream. write() packs bytes into little-endian 64-bit blocks,
 * compress() mixes each full block into the four state words with one round, and finish() adds the
 * last partial block and runs three closing rounds. The result depends on the byte sequence alone,
 * not on how it was split over write() calls.
 */
#include "base/siphash.h"

#include <bit>

namespace qv {
namespace {

struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

void SipHasher13::compress(uint64_t block) {
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= block;
  s.round();
  s.v0 ^= block;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write(const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  total_length_ += length;
  while (length > 0) {
    tail_ |= static_cast<uint64_t>(*p) << (8 * tail_length_);
    ++p;
    --length;
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
    // Whole blocks straight from the input once aligned on a block boundary.
    while (tail_length_ == 0 && length >= 8) {
      uint64_t block = 0;
      for (int i = 7; i >= 0; --i) block = (block << 8) | p[i];
      compress(block);
      p += 8;
      length -= 8;
    }
  }
}

void SipHasher13::write_u64(uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  write(bytes, 8);
}

void SipHasher13::write_text(std::string_view text) {
  write(text.data(), text.size());
  write_u8(0xFF);
}

uint64_t SipHasher13::finish() const {
  // At most seven bytes are pending here, so the top byte is free for the low eight bits of the
  // length. The rounds run on a copy, so a hasher can take more writes after finish().
  const uint64_t last = tail_ | (total_length_ << 56);
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t siphash13(std::string_view bytes) {
  SipHasher13 hasher;
  hasher.write(bytes.data(), bytes.size());
  return hasher.finish();
}

}  // namespace qv
