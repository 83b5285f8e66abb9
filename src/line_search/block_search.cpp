#include "line_search/block_search.h"

#include "line_search/line_feeds.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstring>

namespace qv::line_search {
namespace {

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
        ok = visit_candidates(window, pos, line, out, [&](std::size_t from) -> qv::Result<Lookup> {
          std::uint64_t line_feeds = 0;
          const std::size_t at = literal_->find(window, from, line_feeds);
          if (at == std::string_view::npos) return Lookup{std::nullopt, true, line_feeds};
          return Lookup{Candidate{at, literal_is_match ? at + literal_->needle().size() : at, literal_is_match}, true,
                        line_feeds};
        });
      } else if (engine_search && !line_end_hidden(window, pos)) {
        ok = visit_candidates(window, pos, line, out, [&](std::size_t from) -> qv::Result<Lookup> {
          QV_TRY_ASSIGN(const auto found, matcher_.find_in_block(window, from));
          if (!found) return Lookup{};
          return Lookup{Candidate{found->start, found->end, matcher_.block_hits_are_matches()}};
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
  // The next candidate after a position, none when there is no other in the window, and the line
  // feeds on the way to it (to the window's end without one) when the finder counted them.
  struct Lookup {
    std::optional<Candidate> candidate;
    bool counted = false;
    std::uint64_t line_feeds = 0;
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
  // looked at. The lines in between are counted by the finder on its way, else only when a match
  // needs its number, and once for the rest when the jumping ends.
  template <typename NextCandidate>
  bool visit_candidates(std::string_view window, std::size_t& pos, std::uint64_t& line, BlockScan& out,
                        NextCandidate next_candidate) {
    crossed_lines_ = false;
    const bool numbered = sink_->wants_line_numbers();
    std::size_t counted = pos;  // `line` is the number of the line that starts here
    // The lines of [counted, to), which holds `line_feeds`: one per line feed, plus a last one without.
    const auto advance = [&](std::size_t to, std::uint64_t line_feeds) {
      line += line_feeds + (to > counted && window[to - 1] != '\n' ? 1 : 0);
      counted = to;
    };
    const auto count_to = [&](std::size_t to) {
      if (to > counted) advance(to, count_line_feeds(window.substr(counted, to - counted)));
    };
    while (pos < window.size()) {
      const std::size_t from = pos;
      auto found = next_candidate(from);
      // An engine that gives up on the window may still manage each line; let them tell.
      if (!found.ok()) {
        count_to(pos);
        return match_lines(window, pos, line, out);
      }
      // Counted by the finder, from where the count stands.
      const bool known = found->counted && counted == from;
      const std::optional<Candidate>& candidate = found->candidate;
      const std::size_t start = candidate ? candidate->start : window.size();
      if (!candidate || (start == window.size() && window.back() == '\n')) {
        pos = window.size();
        known ? advance(pos, found->line_feeds) : count_to(pos);
        return true;
      }
      const void* feed_before = start > pos ? memrchr(window.data() + pos, '\n', start - pos) : nullptr;
      const std::size_t line_start =
          feed_before ? static_cast<std::size_t>(static_cast<const char*>(feed_before) - window.data()) + 1 : pos;
      if (known) advance(line_start, found->line_feeds);
      const std::size_t line_end = find_line_feed(window, start);
      const std::string_view text = text_of(window.substr(line_start, line_end - line_start));
      bool hit = candidate->is_match && candidate->end <= line_start + text.size();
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
      // The line itself: one line feed, unless it ends the window without one.
      if (known) advance(pos, line_end == window.size() ? 0 : 1);
      if (candidate->end > line_end) {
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
