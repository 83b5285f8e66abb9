/*
 * Speeds up block searches for several patterns by letting Hyperscan look for broader versions of
 * all of them in one scan. The first search of a block scans from the asked position to the end
 * and keeps the sorted candidate offsets; later searches of it look up the next one. Candidates
 * are only hints: whether a line matches is answered by the wrapped exact matcher. When no
 * database can be built, that matcher is returned unwrapped.
 */
#include "line_search/set_prefilter.h"

#include "line_search/superset_pattern.h"

#include <hs.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qv::line_search {
namespace {

struct DatabaseDeleter {
  void operator()(hs_database_t* db) const { hs_free_database(db); }
};
struct ScratchDeleter {
  void operator()(hs_scratch_t* scratch) const { hs_free_scratch(scratch); }
};
using Scratch = std::unique_ptr<hs_scratch_t, ScratchDeleter>;

std::shared_ptr<const hs_database_t> compile_database(std::span<const text::Regex* const> patterns) {
  if (patterns.empty() || hs_valid_platform() != HS_SUCCESS) return nullptr;
  std::vector<std::string> expressions;
  for (const text::Regex* regex : patterns) {
    auto superset = superset_pattern(regex->translated_pattern(), regex->options().case_insensitive);
    // One pattern without a superset rules out the whole database: lines that only this pattern
    // matches would never become candidates.
    if (!superset) return nullptr;
    expressions.push_back(std::move(*superset));
  }
  std::vector<const char*> texts;
  std::vector<unsigned> flags(expressions.size(), HS_FLAG_UTF8);
  std::vector<unsigned> ids;
  for (std::size_t k = 0; k < expressions.size(); ++k) {
    // The pointers are taken once `expressions` is complete, because growing it moves the strings
    // and could leave earlier pointers dangling.
    texts.push_back(expressions[k].c_str());
    ids.push_back(static_cast<unsigned>(k));
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* refusal = nullptr;
  if (hs_compile_multi(texts.data(), flags.data(), ids.data(), static_cast<unsigned>(texts.size()), HS_MODE_BLOCK,
                       nullptr, &db, &refusal) != HS_SUCCESS) {
    hs_free_compile_error(refusal);
    return nullptr;
  }
  return std::shared_ptr<const hs_database_t>(db, DatabaseDeleter{});
}

// Scratch is working memory for one scan at a time, so each matcher gets its own: a clone of the
// prototype when there is one, else a new one sized for the database.
Scratch scratch_for(const hs_database_t* db, const hs_scratch_t* prototype) {
  hs_scratch_t* scratch = nullptr;
  const hs_error_t made = prototype ? hs_clone_scratch(prototype, &scratch) : hs_alloc_scratch(db, &scratch);
  if (made != HS_SUCCESS) throw std::bad_alloc();
  return Scratch(scratch);
}

// One scan per window finds every candidate line of it; the block search then asks for them one
// after the other.
class SetPrefilterMatcher final : public LineMatcher {
 public:
  SetPrefilterMatcher(std::shared_ptr<const hs_database_t> db, std::unique_ptr<LineMatcher> exact,
                      const hs_scratch_t* prototype)
      : db_(std::move(db)), scratch_(scratch_for(db_.get(), prototype)), exact_(std::move(exact)) {}

  std::unique_ptr<LineMatcher> fork() const override {
    return std::make_unique<SetPrefilterMatcher>(db_, exact_->fork(), scratch_.get());
  }

  qv::Result<bool> line_matches(std::string_view line) override { return exact_->line_matches(line); }

  // The span of a candidate is the last byte of a superset match, empty.
  qv::Result<std::optional<MatchSpan>> find_in_block(std::string_view block, std::size_t from) override {
    // The kept candidates serve only the view they were scanned from, and only from the scanned
    // position on; an earlier `from` needs a new scan.
    if (block.data() != scanned_.data() || block.size() != scanned_.size() || from < scanned_from_) {
      if (!scan(block, from)) return std::optional<MatchSpan>{MatchSpan{from, from}};  // each line decides
    }
    // The search relies on the candidates being sorted: with 4 and 17 kept, a `from` of 9 gives
    // 17.
    const auto next = std::lower_bound(candidates_.begin(), candidates_.end(), from);
    if (next == candidates_.end()) return std::optional<MatchSpan>{};
    return std::optional<MatchSpan>{MatchSpan{*next, *next}};
  }

  bool block_search_sound() const override { return true; }
  // A superset may match a line that the exact patterns reject, so a hit still has to pass
  // line_matches().
  bool block_hits_are_matches() const override { return false; }
  bool may_assert_line_end() const override { return false; }
  const std::optional<std::string>& required_literal() const override { return kNoLiteral; }

 private:
  static inline const std::optional<std::string> kNoLiteral;

  // The candidates of block [from, end): false when Hyperscan could not scan it.
  bool scan(std::string_view block, std::size_t from) {
    // Forgotten first and set again only after success, so the partial candidates of a failed scan
    // are not taken for a finished one.
    scanned_ = {};
    candidates_.clear();
    // hs_scan takes the length as an unsigned int, and a longer text would be cut short by the
    // cast.
    if (block.size() - from > UINT_MAX) return false;
    block_ = block.substr(from);
    line_end_ = 0;
    const hs_error_t scanned = hs_scan(db_.get(), block_.data(), static_cast<unsigned>(block_.size()), 0,
                                       scratch_.get(), &SetPrefilterMatcher::on_match, this);
    if (scanned != HS_SUCCESS) return false;
    std::sort(candidates_.begin(), candidates_.end());  // matches come in order of their end but one
    // The scan started at `from`, so its offsets become offsets into the block: 2 found with a
    // `from` of 100 is 102.
    for (std::size_t& candidate : candidates_) candidate += from;
    scanned_ = block;
    scanned_from_ = from;
    return true;
  }

  // A match's last byte, once per line for matches that come in order.
  static int on_match(unsigned /*id*/, unsigned long long /*from*/, unsigned long long to, unsigned /*flags*/,
                      void* context) {
    auto& self = *static_cast<SetPrefilterMatcher*>(context);
    const std::size_t last = to == 0 ? 0 : static_cast<std::size_t>(to - 1);
    // In "foo bar\nfoo", matches ending at 3, 7 and 11 have their last bytes at 2, 6 and 10. The
    // first is kept with its line ending at 7, 6 is skipped as the same line, and 10 starts a new
    // candidate.
    if (!self.candidates_.empty() && last >= self.candidates_.back() && last <= self.line_end_) return 0;
    self.candidates_.push_back(last);
    const void* feed = std::memchr(self.block_.data() + last, '\n', self.block_.size() - last);
    // Without a further line feed the line runs to the end of the text, so SIZE_MAX makes every
    // later match in order count as the same line.
    self.line_end_ = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - self.block_.data()) : SIZE_MAX;
    // Any other value would stop the scan and make hs_scan report it as terminated.
    return 0;
  }

  // Declared before the scratch, which the constructor builds from this member after the parameter
  // has been moved from.
  std::shared_ptr<const hs_database_t> db_;
  Scratch scratch_;
  std::unique_ptr<LineMatcher> exact_;
  std::string_view scanned_;
  std::size_t scanned_from_ = 0;
  // While a scan runs: the text it scans, the line feed ending the last candidate's line, and the
  // candidates as offsets into that text.
  std::string_view block_;
  std::size_t line_end_ = 0;
  std::vector<std::size_t> candidates_;
};

}  // namespace

std::unique_ptr<LineMatcher> with_set_prefilter(std::unique_ptr<LineMatcher> exact,
                                                std::span<const text::Regex* const> patterns) {
  auto db = compile_database(patterns);
  if (!db) return exact;
  // The first matcher has no scratch to clone, so it allocates one; its forks clone from it.
  return std::make_unique<SetPrefilterMatcher>(std::move(db), std::move(exact), nullptr);
}

}  // namespace qv::line_search
