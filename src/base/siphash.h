#pragma once
// SipHash-1-3 under the key (0, 0): the content hash of in-memory state (configuration hash,
// table view-order cache keys). Values never leave the process, so only equality matters; the
// streaming writes mirror the usual hashing of integers (8 little-endian bytes) and texts
// (their bytes, then one 0xFF byte).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

class SipHasher13 {
 public:
  void write(const void* bytes, size_t length);
  void write_u8(uint8_t value) { write(&value, 1); }
  void write_u64(uint64_t value);
  // A text followed by the 0xFF terminator, so that ("ab","c") and ("a","bc") differ.
  void write_text(std::string_view text);

  uint64_t finish() const;

 private:
  void compress(uint64_t block);

  uint64_t v0_ = 0x736f6d6570736575ULL;
  uint64_t v1_ = 0x646f72616e646f6dULL;
  uint64_t v2_ = 0x6c7967656e657261ULL;
  uint64_t v3_ = 0x7465646279746573ULL;
  uint64_t tail_ = 0;  // pending bytes of an incomplete block, little-endian
  size_t tail_length_ = 0;
  uint64_t total_length_ = 0;
};

// The hash of one byte string.
uint64_t siphash13(std::string_view bytes);

}  // namespace qv
