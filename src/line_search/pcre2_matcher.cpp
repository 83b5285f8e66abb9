/*
 * Compiles a pattern twice with PCRE2, once to test a single line and once in multi-line mode to
 * search a block of lines. Both compiled forms, the traits read from the pattern's text and the
 * limits are built once and then only read, so matchers share them. Each matcher owns the match
 * data, context and JIT stack that a match writes to. Both kinds of search end in run(), which
 * turns PCRE2's return code into a span, no match or an error.
 */
#include "line_search/pcre2_matcher.h"

#include "line_search/pattern_traits.h"

// Must come before pcre2.h, which uses it to map the generic names below to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <algorithm>

namespace qv::line_search {
namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  // The returned length leaves out the terminating zero. It is negative for an unknown code, and
  // then the number alone is reported.
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

qv::Result<Code> compile(std::string_view pattern, uint32_t options, const Pcre2Limits& limits) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // Set here because the library's default newline is a build choice. With line feed alone, a
  // carriage return is an ordinary character to `.` and `$`.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_set_parens_nest_limit(context, limits.nesting_limit);
  pcre2_set_max_pattern_length(context, limits.max_pattern_bytes);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error_code,
                          &error_offset, context));
  pcre2_compile_context_free(context);
  if (!code) return qv::errorf("{} at offset {}", pcre2_message(error_code), error_offset);
  // Without JIT support the interpreter serves the same results, only slower.
  (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

// The compiled pattern, shared read-only by every thread's matcher.
struct CompiledPattern {
  Code line_code;   // as written: ^ and $ at the subject's edges
  Code block_code;  // multi-line: ^ and $ at every line feed
  PatternTraits traits;
  Pcre2Limits limits;
};

class Pcre2Matcher final : public LineMatcher {
 public:
  explicit Pcre2Matcher(std::shared_ptr<const CompiledPattern> pattern) : pattern_(std::move(pattern)) {
    // One offset pair is enough, since only the whole match is reported. For a pattern with
    // groups, such as `(a)b`, pcre2_match then returns 0 on success, so run() takes only negative
    // codes as failures.
    match_data_ = pcre2_match_data_create(1, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, pattern_->limits.match_limit);
    pcre2_set_depth_limit(context_, pattern_->limits.depth_limit);
    pcre2_set_heap_limit(context_, pattern_->limits.heap_limit_kib);
    // Starts at 32 KiB and grows up to the limit. When it cannot be created, JIT code falls back
    // to its small default stack.
    jit_stack_ = pcre2_jit_stack_create(32 * 1024, pattern_->limits.jit_stack_bytes, nullptr);
    if (jit_stack_) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
  }
  ~Pcre2Matcher() override {
    pcre2_jit_stack_free(jit_stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(match_data_);
  }
  // The raw PCRE2 handles have one owner, and a copy would free them twice; fork() builds new ones
  // around the shared pattern.
  Pcre2Matcher(const Pcre2Matcher&) = delete;
  Pcre2Matcher& operator=(const Pcre2Matcher&) = delete;

  std::unique_ptr<LineMatcher> fork() const override { return std::make_unique<Pcre2Matcher>(pattern_); }

  qv::Result<bool> line_matches(std::string_view line) override {
    QV_TRY_ASSIGN(const auto found, run(pattern_->line_code.get(), line, 0));
    return found.has_value();
  }

  qv::Result<std::optional<MatchSpan>> find_in_block(std::string_view block, std::size_t from) override {
    return run(pattern_->block_code.get(), block, from);
  }

  bool block_search_sound() const override { return !pattern_->traits.looks_past_line; }
  bool may_assert_line_end() const override { return pattern_->traits.may_assert_line_end; }
  const std::optional<std::string>& required_literal() const override { return pattern_->traits.required_literal; }

 private:
  qv::Result<std::optional<MatchSpan>> run(const pcre2_code* code, std::string_view subject, std::size_t from) {
    // PCRE2 wants a non-null subject even when it is empty.
    static const char kEmpty[] = "";
    const auto* data = reinterpret_cast<PCRE2_SPTR>(subject.data() ? subject.data() : kEmpty);
    // The whole subject goes in with a start offset, so `^` and `\b` at `from` still see the byte
    // before it, and the offsets found count from the subject's start.
    const int rc = pcre2_match(code, data, subject.size(), from, 0, match_data_, context_);
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<MatchSpan>{};
    // A match that hits one of the limits ends here too, as an error and not as "no match".
    if (rc < 0) return qv::error(pcre2_message(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data_);
    // \K can put the reported start after the end; the line is what counts.
    return std::optional<MatchSpan>{MatchSpan{ovector[0], std::max(ovector[0], ovector[1])}};
  }

  std::shared_ptr<const CompiledPattern> pattern_;
  pcre2_match_data* match_data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

}  // namespace

qv::Result<std::unique_ptr<LineMatcher>> make_pcre2_matcher(std::string_view pattern, Pcre2Limits limits) {
  auto compiled = std::make_shared<CompiledPattern>();
  QV_TRY_ASSIGN(compiled->line_code, compile(pattern, 0, limits));
  QV_TRY_ASSIGN(compiled->block_code, compile(pattern, PCRE2_MULTILINE, limits));
  compiled->traits = read_pattern_traits(pattern);
  compiled->limits = limits;
  return std::unique_ptr<LineMatcher>(std::make_unique<Pcre2Matcher>(std::move(compiled)));
}

}  // namespace qv::line_search
