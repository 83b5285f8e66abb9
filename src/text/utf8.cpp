/*
 * Checks, repairs, builds, splits and quotes UTF-8 text. Validation and repair share one step that
 * measures the sequence at a position or, if it is malformed, the bytes to replace; validation
 * runs it only on non-ASCII bytes, once vector and word loops have skipped the ASCII runs.
 * Splitting goes by lead bytes and continuation bits alone, accepts malformed text, and yields
 * pieces of the shape the code point reader expects. No state is kept between calls.
 */
#include "text/utf8.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qv::text {
namespace {

// Length of the valid UTF-8 sequence at `pos`, or 0 with `invalid_len` set to the length of the
// maximal invalid subpart to replace.
size_t valid_sequence_length(std::string_view s, size_t pos, size_t& invalid_len) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(pos);
  invalid_len = 1;
  if (lead < 0x80) return 1;
  size_t need;
  // Only the second byte's range depends on the lead: the narrower bounds shut out overlong forms
  // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) {
      invalid_len = k;
      return 0;
    }
    const uint8_t b = byte(pos + k);
    const uint8_t low = (k == 1) ? lo : 0x80;
    const uint8_t high = (k == 1) ? hi : 0xBF;
    if (b < low || b > high) {
      // The offending byte is not counted, as it may start a character: E2 82 41 fails at k = 2,
      // so two bytes are replaced and 41 is read afresh as "A".
      invalid_len = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

size_t ascii_prefix_length(std::string_view bytes) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  size_t pos = 0;
  for (; pos + 8 <= bytes.size(); pos += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & kHighBits) break;
  }
  while (pos < bytes.size() && static_cast<uint8_t>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
#ifdef __SSE2__
    // Fast path over ASCII runs, 64 bytes at a time (log files are mostly ASCII), then sixteen;
    // a shorter ASCII tail is read as the text's last sixteen bytes, so a short line costs a few reads.
    const auto ascii16 = [&](size_t at) {
      return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at))) == 0;
    };
    while (pos + 64 <= bytes.size()) {
      const auto* at = reinterpret_cast<const __m128i*>(bytes.data() + pos);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                       _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
      pos += 64;
    }
    while (pos + 16 <= bytes.size() && ascii16(pos)) pos += 16;
    // The load overlaps bytes already checked, and the size test keeps its start inside the text:
    // with 20 bytes and pos 16 it reads bytes 4 to 19. A non-ASCII byte among them only sends the
    // tail to the loops below.
    if (pos < bytes.size() && bytes.size() >= 16 && bytes.size() - pos < 16 && ascii16(bytes.size() - 16)) break;
#endif
    uint64_t word;
    while (pos + sizeof word <= bytes.size() &&
           (std::memcpy(&word, bytes.data() + pos, sizeof word), (word & 0x8080808080808080ull) == 0)) {
      pos += sizeof word;
    }
    if (pos >= bytes.size()) break;
    if (static_cast<uint8_t>(bytes[pos]) < 0x80) {
      // Steps over the few ASCII bytes the word loop left, so the sequence check below starts on a
      // non-ASCII byte.
      pos += ascii_prefix_length(bytes.substr(pos));
      continue;
    }
    size_t invalid_len;
    const size_t len = valid_sequence_length(bytes, pos, invalid_len);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t invalid_len;
    const size_t len = valid_sequence_length(bytes, pos, invalid_len);
    if (len > 0) {
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // At least 1, so the loop moves on even at a stray byte.
      pos += invalid_len;
    }
  }
  return out;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::vector<std::string_view> split_characters(std::string_view text) {
  std::vector<std::string_view> characters;
  characters.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const size_t expected = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t length = 1;
    while (length < expected && pos + length < text.size() &&
           (static_cast<unsigned char>(text[pos + length]) & 0xC0) == 0x80) {
      ++length;
    }
    // A sequence cut short gives up its lead byte alone, and its continuation bytes follow as
    // pieces of their own, so the pieces joined in order give the text again.
    if (length != expected) length = 1;
    characters.push_back(text.substr(pos, length));
    pos += length;
  }
  return characters;
}

char32_t character_code_point(std::string_view character) {
  if (character.empty()) return 0xFFFD;
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x80 ? lead : 0xFFFD;
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // E2 82 AC goes 0x2, 0x82, 0x20AC.
  char32_t cp = lead & (0x7F >> character.size());
  for (size_t i = 1; i < character.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  return cp;
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else {
          // Bytes from 0x80 up pass unchanged, which keeps multi-byte characters whole.
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace qv::text
