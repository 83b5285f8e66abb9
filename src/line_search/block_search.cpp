#include "line_search/block_search.h"

#include "line_search/cpu_features.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef QV_LINE_SEARCH_AVX2
#include <immintrin.h>
#endif

namespace qv::line_search {
namespace {

#ifdef QV_LINE_SEARCH_AVX2
// The line feeds of the whole 32-byte steps at `p`, which it advances past them.
__attribute__((target("avx2"))) std::uint64_t count_line_feeds_avx2(const char*& p, std::size_t& n) {
  std::uint64_t count = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  while (n >= 32) {
    const std::size_t rounds = std::min<std::size_t>(n / 32, 255);
    __m256i counters = _mm256_setzero_si256();
    for (std::size_t r = 0; r < rounds; ++r) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, newline));
      p += 32;
    }
    n -= rounds * 32;
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    count += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                        _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  }
  return count;
}
#endif

std::uint64_t count_line_feeds(std::string_view text) {
  std::uint64_t count = 0;
  const char* p = text.data();
  std::size_t n = text.size();
#ifdef QV_LINE_SEARCH_AVX2
  if (has_avx2()) count += count_line_feeds_avx2(p, n);
#endif
#ifdef __SSE2__
  // Byte counters take up to 255 rounds before they are summed.
  const __m128i newline = _mm_set1_epi8('\n');
  while (n >= 16) {
    const std::size_t rounds = std::min<std::size_t>(n / 16, 255);
    __m128i counters = _mm_setzero_si128();
    for (std::size_t r = 0; r < rounds; ++r) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, newline));
      p += 16;
    }
    n -= rounds * 16;
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count +=
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (std::size_t i = 0; i < n; ++i) count += p[i] == '\n';
  return count;
}

// Lines in a run of whole lines: one per line feed, plus a last line without one.
std::uint64_t count_lines(std::string_view lines) {
  return count_line_feeds(lines) + (!lines.empty() && lines.back() != '\n' ? 1 : 0);
}

std::size_t find_line_feed(std::string_view text, std::size_t from) {
  const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
}

// The matches as copies in the scan, when the caller gives no sink of its own.
class CopyingSink final : public MatchSink {
 public:
  explicit CopyingSink(std::vector<MatchedLine>& out) : out_(out) {}
  void take_line(std::uint64_t number, std::string_view text) override {
    out_.push_back(MatchedLine{number, std::string(text)});
  }

 private:
  std::vector<MatchedLine>& out_;
};

class BlockSearch {
 public:
  BlockSearch(LineMatcher& matcher, const LiteralFinder* literal, LineText line_text, const std::atomic<bool>* cancel,
              MatchSink* sink)
      : matcher_(matcher), literal_(literal), line_text_(line_text), cancel_(cancel), sink_(sink) {}

  BlockScan run(std::string_view block) {
    BlockScan out;
    CopyingSink copies(out.matches);
    if (!sink_) sink_ = &copies;
    if (line_text_ == LineText::kWithoutLineBreaks && !qv::text::is_valid_utf8(block)) {
      out.invalid_utf8 = true;
      return out;
    }
    bool engine_search = matcher_.block_search_sound();
    const bool literal_is_match = matcher_.literal_is_match();
    std::size_t pos = 0;
    std::uint64_t line = 0;
    while (pos < block.size()) {
      if (cancelled()) {
        out.cancelled = true;
        return out;
      }
      const std::size_t end = window_end(block, pos);
      const std::string_view window = block.substr(0, end);
      bool ok;
      if (literal_) {
        ok = visit_candidates(window, pos, line, out, [&](std::size_t from) -> qv::Result<std::optional<Candidate>> {
          const std::size_t at = literal_->find(window, from);
          if (at == std::string_view::npos) return std::optional<Candidate>{};
          if (literal_is_match) return std::optional<Candidate>{Candidate{at, at + literal_->needle().size(), true}};
          return std::optional<Candidate>{Candidate{at, at, false}};
        });
      } else if (engine_search && !line_end_hidden(window, pos)) {
        ok = visit_candidates(window, pos, line, out, [&](std::size_t from) -> qv::Result<std::optional<Candidate>> {
          QV_TRY_ASSIGN(const auto found, matcher_.find_in_block(window, from));
          if (!found) return std::optional<Candidate>{};
          return std::optional<Candidate>{Candidate{found->start, found->end, matcher_.block_hits_are_matches()}};
        });
        // Matches that run across lines make the engine rescan the same text; go line by line.
        engine_search = !crossed_lines_;
      } else {
        ok = match_lines(window, pos, line, out);
      }
      if (!ok) return out;
    }
    out.line_count = line;
    return out;
  }

 private:
  // Where the next line holding a match may be: a match span of the engine (a match when it lies
  // inside the line's text) or the position of the required literal (the line still decides).
  struct Candidate {
    std::size_t start;
    std::size_t end;
    bool is_match;
  };

  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  // The end of the window starting at `pos`: just after the first line feed past kWindowBytes.
  static std::size_t window_end(std::string_view block, std::size_t pos) {
    if (block.size() - pos <= kWindowBytes) return block.size();
    const std::size_t feed = find_line_feed(block, pos + kWindowBytes - 1);
    return feed == block.size() ? feed : feed + 1;
  }

  // A `$` of the pattern sees a line's end only at its line feed, not before the carriage returns
  // that the text sources drop.
  bool line_end_hidden(std::string_view window, std::size_t pos) const {
    return line_text_ == LineText::kWithoutLineBreaks && matcher_.may_assert_line_end() &&
           std::memchr(window.data() + pos, '\r', window.size() - pos) != nullptr;
  }

  std::string_view text_of(std::string_view line) const {
    if (line_text_ == LineText::kWithoutLineBreaks) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    }
    return line;
  }

  qv::Result<bool> line_matches(std::string_view text) {
    if (const std::optional<bool> confirmed = sink_->confirm(text)) return *confirmed;
    return matcher_.line_matches(text);
  }

  bool fail(std::uint64_t line, std::string message, BlockScan& out) {
    out.failure = std::move(message);
    out.failure_line = line;
    return false;
  }

  // Line by line over [pos, window end); advances pos and line. False when the scan must end.
  bool match_lines(std::string_view window, std::size_t& pos, std::uint64_t& line, BlockScan& out) {
    while (pos < window.size()) {
      if (cancelled()) {
        out.cancelled = true;
        return false;
      }
      const std::size_t feed = find_line_feed(window, pos);
      const std::string_view text = text_of(window.substr(pos, feed - pos));
      auto matched = line_matches(text);
      if (!matched.ok()) return fail(line, std::move(matched).error(), out);
      if (*matched) sink_->take_line(line, text);
      ++line;
      pos = feed == window.size() ? feed : feed + 1;
    }
    return true;
  }

  // Jumps from candidate to candidate over [pos, window end); only the lines holding one are
  // looked at. The lines in between are counted only when a match needs its number, and once for
  // the rest when the jumping ends.
  template <typename NextCandidate>
  bool visit_candidates(std::string_view window, std::size_t& pos, std::uint64_t& line, BlockScan& out,
                        NextCandidate next_candidate) {
    crossed_lines_ = false;
    const bool numbered = sink_->wants_line_numbers();
    std::size_t counted = pos;  // `line` is the number of the line that starts here
    const auto count_to = [&](std::size_t to) {
      line += count_lines(window.substr(counted, to - counted));
      counted = to;
    };
    while (pos < window.size()) {
      auto found = next_candidate(pos);
      // An engine that gives up on the window may still manage each line; let them tell.
      if (!found.ok()) {
        count_to(pos);
        return match_lines(window, pos, line, out);
      }
      const std::size_t start = found->has_value() ? (*found)->start : window.size();
      if (!found->has_value() || (start == window.size() && window.back() == '\n')) {
        pos = window.size();
        count_to(pos);
        return true;
      }
      const void* feed_before = start > pos ? memrchr(window.data() + pos, '\n', start - pos) : nullptr;
      const std::size_t line_start =
          feed_before ? static_cast<std::size_t>(static_cast<const char*>(feed_before) - window.data()) + 1 : pos;
      const std::size_t line_end = find_line_feed(window, start);
      const std::string_view text = text_of(window.substr(line_start, line_end - line_start));
      bool hit = (*found)->is_match && (*found)->end <= line_start + text.size();
      if (!hit) {
        auto matched = line_matches(text);
        if (!matched.ok()) {
          count_to(line_start);
          return fail(line, std::move(matched).error(), out);
        }
        hit = *matched;
      }
      if (hit) {
        if (numbered) count_to(line_start);
        sink_->take_line(line, text);
      }
      pos = line_end == window.size() ? line_end : line_end + 1;
      if ((*found)->end > line_end) {
        count_to(pos);
        crossed_lines_ = true;
        return true;
      }
      if (cancelled()) {
        out.cancelled = true;
        return false;
      }
    }
    count_to(pos);
    return true;
  }

  LineMatcher& matcher_;
  const LiteralFinder* literal_;
  LineText line_text_;
  const std::atomic<bool>* cancel_;
  MatchSink* sink_;
  bool crossed_lines_ = false;
};

}  // namespace

BlockScan search_block(std::string_view block, LineMatcher& matcher, const LiteralFinder* literal, LineText line_text,
                       const std::atomic<bool>* cancel, MatchSink* sink) {
  return BlockSearch(matcher, literal, line_text, cancel, sink).run(block);
}

}  // namespace qv::line_search
