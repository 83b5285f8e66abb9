/*
 * Encodes bytes to Base64 through OpenSSL and decodes with a table of its own, rejecting any text
 * that is not in canonical form. The decoder sets the padding aside first, turns whole groups of
 * four symbols into three bytes, then handles a short last group apart.
 */
#include "base/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace qv {

std::string base64_encode(std::string_view bytes) {
  // Whole groups of three bytes per call, so that the chunks' texts simply concatenate.
  constexpr std::size_t kChunk = 3 * (1u << 20);
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  // One byte more than the text, for the NUL that EVP_EncodeBlock writes and leaves out of its
  // count.
  std::string block(4 * (kChunk / 3) + 1, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    // Only the last chunk can be shorter, so padding appears only at the end of the output.
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(block.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
    out.append(block.data(), static_cast<std::size_t>(written));
  }
  return out;
}

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 0xff;

constexpr std::array<uint8_t, 256> symbol_values() {
  std::array<uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return values;
}
constexpr auto kSymbolValues = symbol_values();

Error invalid_symbol(std::string_view text, std::size_t offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  return errorf("invalid symbol {} at offset {}", byte, offset);
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return errorf("invalid length {}: Base64 comes in groups of four symbols", text.size());
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    const uint8_t value = kSymbolValues[static_cast<uint8_t>(text[i])];
    if (value == kNotInAlphabet) {
      // Only a misplaced = gets here: in A=== two are counted as padding and the one at offset 1
      // fails.
      if (text[i] == '=') return errorf("invalid padding at offset {}", i);
      return invalid_symbol(text, i);
    }
    group = (group << 6) | value;
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
    }
  }
  if (padding == 0) return out;
  // The last group holds 2 (two '=') or 3 (one '=') symbols; the bits they carry past the last
  // whole byte must be zero, or two texts would decode to the same bytes.
  const std::size_t last = symbols - 1;
  if (padding == 2) {
    // TQ== leaves the values 19 and 16, so group is 1232: its low four bits are zero and 1232 >> 4
    // is 77, the letter M.
    if ((group & 0x0f) != 0) return invalid_symbol(text, last);
    out.push_back(static_cast<char>(group >> 4));
  } else {
    if ((group & 0x03) != 0) return invalid_symbol(text, last);
    // TWE= leaves 79236: >> 10 gives 77, M, and >> 2 has 97, a, in its low byte.
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

}  // namespace qv
