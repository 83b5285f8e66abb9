#include "file_model/line_lengths_encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qv::file_model {
namespace {

constexpr std::uint16_t kEscape = 255;
// Lines taken from the index at a time: their u16 lengths stay in the first-level cache.
constexpr std::size_t kChunkLines = 4096;

void append_u16(std::string& out, std::uint16_t length) {
  out.push_back(static_cast<char>(length & 0xff));
  out.push_back(static_cast<char>(length >> 8));
}

// Writes a byte a line for lengths[0, count) into `head`, each length capped at the escape, and
// appends the escaped ones to `escaped` as little-endian u16. Sixteen lines a step.
void write_one_byte_form(const std::uint16_t* lengths, std::size_t count, char* head, std::string& escaped) {
  using Halves = std::uint16_t __attribute__((vector_size(32)));
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  constexpr std::size_t kStep = sizeof(Halves) / sizeof(std::uint16_t);
  std::size_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    Halves step;
    std::memcpy(&step, lengths + i, sizeof step);
    const auto needs_escape = step >= kEscape;
    std::array<std::uint64_t, sizeof needs_escape / sizeof(std::uint64_t)> words{};
    std::memcpy(words.data(), &needs_escape, sizeof needs_escape);
    const Bytes narrow = __builtin_convertvector(needs_escape ? kEscape : step, Bytes);
    std::memcpy(head + i, &narrow, sizeof narrow);
    if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
    for (std::size_t k = i; k < i + kStep; ++k) {
      if (lengths[k] >= kEscape) append_u16(escaped, lengths[k]);
    }
  }
  for (; i < count; ++i) {
    head[i] = static_cast<char>(std::min(lengths[i], kEscape));
    if (lengths[i] >= kEscape) append_u16(escaped, lengths[i]);
  }
}

std::string two_byte_form(const TextBuffer& source, LineNumber start, LineNumber end) {
  std::string out(2 * end.since(start) + 1, '\0');
  source.write_line_lengths(start, end, out.data());
  out.back() = static_cast<char>(LineLengthsForm::kTwoByte);
  return out;
}

}  // namespace

std::string encode_line_lengths(const TextBuffer& source, LineNumber start, LineNumber end) {
  const std::uint64_t count = end.since(start);
  std::string out(count, '\0');
  std::string escaped;
  std::vector<std::uint16_t> lengths(kChunkLines);
  for (LineNumber from = start; from < end; from = from + kChunkLines) {
    const LineNumber to = std::min(end, from + kChunkLines);
    source.write_line_lengths(from, to, reinterpret_cast<char*>(lengths.data()));
    write_one_byte_form(lengths.data(), to.since(from), out.data() + from.since(start), escaped);
    // The one-byte form only grows from here.
    if (count + escaped.size() >= 2 * count) return two_byte_form(source, start, end);
  }
  out += escaped;
  out.push_back(static_cast<char>(LineLengthsForm::kOneByte));
  return out;
}

}  // namespace qv::file_model
