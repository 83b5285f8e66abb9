/*
 * Picks a file's encoding from its first bytes and turns UTF-16 into UTF-8 piece by piece. A piece
 * may end inside a code unit or a surrogate pair, so the decoder carries the odd byte and the high
 * surrogate over to the next call, and finish must follow the last piece.
 */
#include "line_search/text_decoding.h"

#include "text/utf8.h"

namespace qv::line_search {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool is_high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

FileEncoding sniff_byte_order_mark(std::string_view first) {
  if (first.starts_with("\xEF\xBB\xBF")) return FileEncoding::kUtf8Bom;
  if (first.starts_with("\xFF\xFE")) return FileEncoding::kUtf16Le;
  if (first.starts_with("\xFE\xFF")) return FileEncoding::kUtf16Be;
  return FileEncoding::kRaw;
}

std::size_t byte_order_mark_length(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::kUtf8Bom: return 3;
    case FileEncoding::kUtf16Le:
    case FileEncoding::kUtf16Be: return 2;
    case FileEncoding::kRaw: break;
  }
  return 0;
}

void Utf16Decoder::unit(std::uint16_t u, std::string& out) {
  // Zero stands for nothing waiting, a value no high surrogate can have.
  if (pending_high_ != 0) {
    const std::uint16_t high = pending_high_;
    pending_high_ = 0;
    if (is_low_surrogate(u)) {
      // For 0xD83D then 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      qv::text::append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
      return;
    }
    // Only the waiting half is replaced here; u goes on to the checks below, as it may start a
    // pair itself.
    qv::text::append_utf8(out, kReplacement);
  }
  if (is_high_surrogate(u)) {
    pending_high_ = u;
  } else if (is_low_surrogate(u)) {
    qv::text::append_utf8(out, kReplacement);
  } else {
    qv::text::append_utf8(out, u);
  }
}

void Utf16Decoder::decode(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  // The kept byte is the first of its unit, so bytes[0] completes it and the loop starts at 1.
  if (pending_byte_ >= 0 && !bytes.empty()) {
    const auto first = static_cast<std::uint8_t>(pending_byte_);
    const auto second = static_cast<std::uint8_t>(bytes[0]);
    unit(big_endian_ ? (first << 8 | second) : (second << 8 | first), out);
    pending_byte_ = -1;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<std::uint8_t>(bytes[i]);
    const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
    unit(static_cast<std::uint16_t>(big_endian_ ? (a << 8 | b) : (b << 8 | a)), out);
  }
  if (i < bytes.size()) pending_byte_ = static_cast<std::uint8_t>(bytes[i]);
}

void Utf16Decoder::finish(std::string& out) {
  if (pending_high_ != 0) qv::text::append_utf8(out, kReplacement);
  if (pending_byte_ >= 0) qv::text::append_utf8(out, kReplacement);
  pending_high_ = 0;
  pending_byte_ = -1;
}

}  // namespace qv::line_search
