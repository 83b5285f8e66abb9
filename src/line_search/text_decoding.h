#pragma once
// Byte-order-mark sniffing and streaming UTF-16 to UTF-8 transcoding for the line searcher.
// A file that starts with a UTF-16 mark (either byte order) is searched as its UTF-8 transcoding,
// a UTF-8 mark is skipped, and every other file is searched as its raw bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::line_search {

enum class FileEncoding { kRaw, kUtf8Bom, kUtf16Le, kUtf16Be };

// The encoding that the first bytes of a file announce (give at least 3 bytes when the file has them).
FileEncoding sniff_byte_order_mark(std::string_view first_bytes);
std::size_t byte_order_mark_length(FileEncoding encoding);

// Decodes UTF-16 fed in pieces of any size; an unpaired surrogate or a dangling last byte becomes
// U+FFFD, as lossy decoders do.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool big_endian) : big_endian_(big_endian) {}
  void decode(std::string_view bytes, std::string& out);
  // Flushes what a truncated end leaves behind.
  void finish(std::string& out);

 private:
  void unit(std::uint16_t value, std::string& out);

  bool big_endian_;
  int pending_byte_ = -1;
  std::uint16_t pending_high_ = 0;  // a high surrogate waiting for its low half
};

}  // namespace qv::line_search
