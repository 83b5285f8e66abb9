#include "mcp/tools/line_sampling.h"

#include "fs/posix_file.h"
#include "line_search/line_matcher.h"
#include "line_search/line_scanner.h"
#include "line_search/literal_finder.h"
#include "text/utf8.h"

#include <algorithm>
#include <any>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

namespace qv::mcp::tools::sampling {
namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ull;
constexpr uint64_t kIncrement = 1442695040888963407ull;
constexpr size_t kSampleBlockBytes = size_t{256} << 10;

std::vector<uint64_t> range(uint64_t begin, uint64_t end) {
  std::vector<uint64_t> out;
  if (end > begin) out.reserve(end - begin);
  for (uint64_t i = begin; i < end; ++i) out.push_back(i);
  return out;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// `count` distinct positions below `total` (count < total) drawn by a 64-bit linear
// congruential generator seeded from `total`, ascending.
std::vector<uint64_t> pseudo_random_positions(uint64_t total, uint64_t count) {
  std::vector<uint64_t> out;
  out.reserve(count);
  uint64_t state = total * kMultiplier + kIncrement;
  const auto draw = [&] {
    state = state * kMultiplier + kIncrement;
    return state % total;
  };
  // A bitmap costs total/8 bytes: no more than the positions themselves once count > total/64.
  if (count > total / 64) {
    std::vector<bool> chosen(total);
    while (out.size() < count) {
      const uint64_t at = draw();
      if (!chosen[at]) {
        chosen[at] = true;
        out.push_back(at);
      }
    }
  } else {
    std::unordered_set<uint64_t> chosen;
    while (out.size() < count) {
      const uint64_t at = draw();
      if (chosen.insert(at).second) out.push_back(at);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a matched line (its bytes without the line feed) is one the sample may show, and its
// text without the carriage return before the line feed.
std::optional<std::string_view> shown_text(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!text::is_valid_utf8(line)) return std::nullopt;
  return line;
}

// Matches a line that holds any of the terms, as plain case-sensitive substrings.
class AnyTermMatcher final : public line_search::LineMatcher {
 public:
  explicit AnyTermMatcher(std::vector<std::string> terms) : terms_(std::move(terms)) {
    for (const std::string& term : terms_)
      finders_.emplace_back(term.size() >= 2 ? std::optional(line_search::LiteralFinder(term)) : std::nullopt);
    if (terms_.size() == 1 && terms_[0].size() >= 2) literal_ = terms_[0];
    next_.assign(terms_.size(), Found{});
  }

  std::unique_ptr<LineMatcher> fork() const override { return std::make_unique<AnyTermMatcher>(terms_); }

  Result<bool> line_matches(std::string_view line) override {
    return std::any_of(terms_.begin(), terms_.end(),
                       [&](const std::string& term) { return line.find(term) != std::string_view::npos; });
  }

  // The earliest occurrence of any term. Each term's next occurrence is remembered for the block
  // being scanned, so a rare term is not searched for again after every match of a common one.
  Result<std::optional<line_search::MatchSpan>> find_in_block(std::string_view block, size_t from) override {
    // Scanning starts over at 0 in each block (whose buffer may be the last block's).
    if (block.data() != block_ || from == 0 || from < last_from_) {
      block_ = block.data();
      next_.assign(terms_.size(), Found{});
    }
    last_from_ = from;
    std::optional<line_search::MatchSpan> best;
    for (size_t i = 0; i < terms_.size(); ++i) {
      const size_t at = next_occurrence(i, block, from);
      if (at == std::string_view::npos) continue;
      if (!best || at < best->start) best = line_search::MatchSpan{at, at + terms_[i].size()};
    }
    return best;
  }

  bool block_search_sound() const override { return true; }
  bool may_assert_line_end() const override { return false; }
  const std::optional<std::string>& required_literal() const override { return literal_; }
  // One term is the literal: a line that holds it matches.
  bool literal_is_match() const override { return literal_.has_value(); }

 private:
  // A term's first occurrence at or after `from` (npos: none before `searched_to`).
  struct Found {
    size_t at = std::string_view::npos;
    size_t from = 0;
    size_t searched_to = 0;
  };

  size_t next_occurrence(size_t i, std::string_view block, size_t from) {
    Found& found = next_[i];
    const size_t length = terms_[i].size();
    const bool still_first = found.from <= from && (found.at == std::string_view::npos || found.at >= from);
    if (still_first && (found.at != std::string_view::npos || found.searched_to >= block.size())) {
      return found.at != std::string_view::npos && found.at + length <= block.size() ? found.at
                                                                                     : std::string_view::npos;
    }
    found = {search(i, block, from), from, block.size()};
    return found.at;
  }

  size_t search(size_t i, std::string_view block, size_t from) const {
    const std::string& term = terms_[i];
    if (term.empty()) return from <= block.size() ? from : std::string_view::npos;
    if (finders_[i]) return finders_[i]->find(block, from);
    const void* at = std::memchr(block.data() + from, term[0], block.size() - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - block.data()) : std::string_view::npos;
  }

  std::vector<std::string> terms_;
  std::vector<std::optional<line_search::LiteralFinder>> finders_;
  std::optional<std::string> literal_;
  const char* block_ = nullptr;
  size_t last_from_ = 0;
  std::vector<Found> next_;
};

// A block's lines that a sample may show: how many, and a digest of their numbers (from the
// block's first line) and texts, by which the second pass knows it reads what the first counted.
struct BlockTally {
  uint64_t kept = 0;
  uint64_t digest = 0;

  void add(uint64_t number, std::string_view text) {
    ++kept;
    digest = (digest * kMultiplier + number) * kMultiplier + std::hash<std::string_view>{}(text);
  }
};

// Tallies a block's lines that a sample may show.
class KeptCount final : public line_search::LineCollector {
 public:
  void take_line(uint64_t number, std::string_view line) override {
    if (const std::optional<std::string_view> text = shown_text(line)) tally_.add(number, *text);
  }
  std::any finish_block() override { return std::exchange(tally_, {}); }

 private:
  BlockTally tally_;
};

// Copies a block's lines that a sample may show, numbered from the block's first line.
class KeptCopies final : public line_search::LineCollector {
 public:
  void take_line(uint64_t number, std::string_view line) override {
    if (const std::optional<std::string_view> text = shown_text(line)) lines_.push_back({number, std::string(*text)});
  }
  std::any finish_block() override { return std::exchange(lines_, {}); }

 private:
  std::vector<SampledLine> lines_;
};

// Where a block's lines start, counted over the file's lines and over the kept lines before it,
// and what the first pass found in it.
struct CountedBlock {
  uint64_t first_line = 0;
  uint64_t kept_before = 0;
  uint64_t line_count = 0;
  BlockTally tally;
};

// Whether the second pass found a block's kept lines as the first counted them.
bool reads_as_counted(const CountedBlock& counted, const line_search::LineBlock& block,
                      const std::vector<SampledLine>& kept) {
  BlockTally tally;
  for (const SampledLine& line : kept) tally.add(line.line_number, line.text);
  return block.line_count == counted.line_count && tally.kept == counted.tally.kept &&
         tally.digest == counted.tally.digest;
}

}  // namespace

std::vector<uint64_t> spread_positions(std::string_view mode, uint64_t total, uint64_t count, uint64_t offset) {
  if (mode == "last") return range(total - std::min(total, count), total);
  if (mode == "sequential") return range(std::min(offset, total), std::min(saturating_add(offset, count), total));
  if (mode == "random" && count < total) {
    std::vector<uint64_t> out;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      out.push_back(static_cast<uint64_t>(static_cast<unsigned __int128>(i) * total / count));
    }
    return out;
  }
  if (mode == "random") return range(0, total);
  return range(0, std::min(count, total));
}

std::vector<uint64_t> scattered_positions(std::string_view mode, uint64_t total, uint64_t count, uint64_t offset) {
  if (total <= count) return range(0, total);
  if (mode == "last" || mode == "first" || mode == "sequential") return spread_positions(mode, total, count, offset);
  return pseudo_random_positions(total, count);
}

Result<FileSample> sample_file_lines(const std::string& path, const std::vector<std::string>& terms,
                                     const std::function<std::vector<uint64_t>(uint64_t kept)>& choose,
                                     const std::function<bool()>& stopped) {
  if (auto opened = fs::PosixFile::open_regular_for_reading(path); !opened) {
    return errorf("Cannot open log file {}: {}", path, opened.error());
  }
  const AnyTermMatcher matcher(terms);
  const auto read_failure = [&](const Error& failure) {
    return errorf("Cannot read log file {}: {}", path, failure.text);
  };

  // The first pass only counts, block by block; the second searches again only the blocks that
  // hold a chosen line.
  FileSample sample;
  line_search::ScanOptions counting;
  counting.block_bytes = kSampleBlockBytes;
  counting.collector = [] { return std::make_unique<KeptCount>(); };
  std::vector<CountedBlock> blocks;  // by block index: every block is delivered, in order
  auto counted = line_search::scan_file(path, matcher, counting, [&](line_search::LineBlock&& block) {
    const auto* tally = std::any_cast<BlockTally>(&block.refined);
    blocks.resize(block.index + 1,
                  CountedBlock{block.first_line, sample.kept, block.line_count, tally ? *tally : BlockTally{}});
    sample.kept += blocks.back().tally.kept;
    return !stopped();
  });
  if (!counted) return read_failure(std::move(counted).take_error());
  const auto stopped_failure = [&] { return errorf("The scan of {} was stopped.", path); };
  if (stopped()) return stopped_failure();

  const std::vector<uint64_t> positions = choose(sample.kept);
  if (positions.empty()) return sample;
  // The block of each chosen position: the last whose first kept line is at or before it.
  std::vector<uint64_t> wanted;
  for (const uint64_t position : positions) {
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), position,
                                        [](uint64_t at, const CountedBlock& block) { return at < block.kept_before; });
    const auto index = static_cast<uint64_t>(after - blocks.begin()) - 1;
    if (wanted.empty() || wanted.back() != index) wanted.push_back(index);
  }
  line_search::ScanOptions collecting = counting;
  collecting.collector = [] { return std::make_unique<KeptCopies>(); };
  collecting.byte_limit = counted->file_bytes;
  collecting.wanted_block = [&](uint64_t index) { return std::binary_search(wanted.begin(), wanted.end(), index); };
  sample.lines.reserve(positions.size());
  size_t next = 0;
  bool changed = false;
  auto collected = line_search::scan_file(path, matcher, collecting, [&](line_search::LineBlock&& block) {
    auto* kept = std::any_cast<std::vector<SampledLine>>(&block.refined);
    // A log rewritten between the passes (at the same size, or the counted bytes no longer there).
    changed = !kept || block.index >= blocks.size() || !reads_as_counted(blocks[block.index], block, *kept);
    if (changed) return false;
    const CountedBlock& counted_block = blocks[block.index];
    for (; next < positions.size() && positions[next] - counted_block.kept_before < kept->size(); ++next) {
      SampledLine& line = (*kept)[positions[next] - counted_block.kept_before];
      line.line_number += counted_block.first_line + 1;
      sample.lines.push_back(std::move(line));
    }
    return next < positions.size() && !stopped();
  });
  if (!collected) return read_failure(std::move(collected).take_error());
  if (changed || (next < positions.size() && !stopped())) {
    return errorf("The log file {} changed while it was sampled: call sample_results again.", path);
  }
  if (next < positions.size()) return stopped_failure();
  return sample;
}

}  // namespace qv::mcp::tools::sampling
