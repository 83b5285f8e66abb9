#include "line_search/builtin_matcher.h"

#include "line_search/pattern_traits.h"
#include "text/regex.h"

#include <string>

namespace qv::line_search {
namespace {

class BuiltinMatcher final : public LineMatcher {
 public:
  BuiltinMatcher(qv::text::Regex line, qv::text::Regex block, PatternTraits traits)
      : line_(std::move(line)), block_(std::move(block)), traits_(std::move(traits)) {}

  // Forked on the thread that uses the copy, which then matches with automata of its own.
  std::unique_ptr<LineMatcher> fork() const override {
    return std::make_unique<BuiltinMatcher>(line_, block_, traits_);
  }

  qv::Result<bool> line_matches(std::string_view line) override { return line_.is_match(line); }

  qv::Result<std::optional<MatchSpan>> find_in_block(std::string_view block, std::size_t from) override {
    const auto found = block_.find(block, from);
    if (!found) return std::optional<MatchSpan>{};
    return std::optional<MatchSpan>{MatchSpan{found->start, found->end}};
  }

  bool block_search_sound() const override { return !traits_.looks_past_line; }
  bool may_assert_line_end() const override { return traits_.may_assert_line_end; }
  const std::optional<std::string>& required_literal() const override { return traits_.required_literal; }

 private:
  qv::text::Regex line_;
  qv::text::Regex block_;
  PatternTraits traits_;
};

}  // namespace

qv::Result<std::unique_ptr<LineMatcher>> make_builtin_matcher(std::string_view pattern) {
  QV_TRY_ASSIGN(const qv::text::Regex line, qv::text::Regex::compile(pattern));
  return make_builtin_matcher(line);
}

qv::Result<std::unique_ptr<LineMatcher>> make_builtin_matcher(const qv::text::Regex& compiled) {
  const std::string& pattern = compiled.pattern();
  // Multi-line mode makes ^ and $ hold at the line feeds inside a block; in a single line it
  // changes nothing, so both forms find the same matches there.
  QV_TRY_ASSIGN(qv::text::Regex block, qv::text::Regex::compile("(?m)" + pattern, compiled.options()));
  PatternTraits traits = read_pattern_traits(pattern);
  // The literal is read from the pattern's text; folding by option would let a match differ in case.
  if (compiled.options().case_insensitive) traits.required_literal.reset();
  return std::unique_ptr<LineMatcher>(std::make_unique<BuiltinMatcher>(compiled, std::move(block), std::move(traits)));
}

}  // namespace qv::line_search
