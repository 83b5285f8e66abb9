#include "text/regex.h"

#include "text/regex_dialect.h"
#include "text/thread_programs.h"

#include <re2/re2.h>

#include <algorithm>
#include <string>

namespace qv::text {
namespace {

RE2::Options engine_options(const RegexOptions& options) {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingUTF8);
  o.set_log_errors(false);
  o.set_max_mem(std::min(options.max_memory_bytes, kMaxMemoryBytes));
  o.set_case_sensitive(!options.case_insensitive);
  return o;
}

// RE2 tells "unmatched" from "empty" by a null data pointer, so an empty subject must still
// point somewhere.
re2::StringPiece subject_piece(std::string_view text) {
  static const char kEmpty[] = "";
  return text.data() ? re2::StringPiece(text.data(), text.size()) : re2::StringPiece(kEmpty, 0);
}

// RE2 quotes the offending part of the pattern it was given. When that part comes from our
// rewriting rather than the user's text, quote the user's whole pattern instead.
std::string describe_error(const RE2& re, std::string_view original) {
  const std::string& message = re.error();
  const std::string& arg = re.error_arg();
  if (arg.empty() || original.find(arg) != std::string_view::npos || message.size() < arg.size() ||
      message.compare(message.size() - arg.size(), arg.size(), arg) != 0) {
    return message;
  }
  return message.substr(0, message.size() - arg.size()) + std::string(original);
}

// The starts of every refusal for size: ours, and RE2's own "pattern too large - compile failed".
constexpr std::string_view kTooLarge = "pattern too large";
constexpr std::string_view kTooDeep = "groups nest deeper than";
constexpr std::string_view kTooManyGroups = "too many capture groups";

Status check_program_limits(const RE2& re) {
  const auto program_size = static_cast<std::size_t>(re.ProgramSize());
  if (program_size > kMaxProgramSize) {
    return errorf("{}: it compiles to {} instructions, the limit is {}", kTooLarge, program_size, kMaxProgramSize);
  }
  const auto groups = static_cast<std::size_t>(re.NumberOfCapturingGroups());
  if (groups > kMaxCaptureGroups) {
    return errorf("{}: the pattern has {}, the limit is {}", kTooManyGroups, groups, kMaxCaptureGroups);
  }
  return success();
}

using detail::Program;

Result<Program> compile_program(const std::string& translated, const RegexOptions& options, std::string_view original) {
  auto re = std::make_shared<const RE2>(translated, engine_options(options));
  if (!re->ok()) return error(describe_error(*re, original));
  QV_TRY_STATUS(check_program_limits(*re));
  auto names = std::make_shared<GroupNames>(static_cast<size_t>(re->NumberOfCapturingGroups()) + 1);
  for (const auto& [index, name] : re->CapturingGroupNames()) (*names)[static_cast<size_t>(index)] = name;
  return Program{std::move(re), std::move(names)};
}

// A program of the calling thread's own: the one it keeps for the pattern while sharing is on,
// else a fresh one. Its names are its own too: Captures hold them, and a control block shared by
// every thread's copy would bounce between cores on each match.
Result<Program> program_for(const std::string& translated, const RegexOptions& options, std::string_view original) {
  if (!detail::program_sharing_on()) return compile_program(translated, options, original);
  const detail::ProgramKey key{translated, options.case_insensitive,
                               std::min(options.max_memory_bytes, kMaxMemoryBytes)};
  if (std::optional<Program> kept = detail::find_thread_program(key)) return std::move(*kept);
  QV_TRY_ASSIGN(Program program, compile_program(translated, options, original));
  detail::keep_thread_program(key, program);
  return program;
}

}  // namespace

namespace detail {

// The bytes a match can start with, as a range: where no byte of it stands, no match starts. A
// pattern that can match the empty text may start anywhere.
struct StartBytes {
  unsigned char low = 0x00;
  unsigned char high = 0xff;
  bool any_place = true;

  static StartBytes of(const RE2& re) {
    std::string least;
    std::string most;
    StartBytes bytes;
    if (!re.PossibleMatchRange(&least, &most, 1) || least.empty()) return bytes;
    bytes.any_place = false;
    bytes.low = static_cast<unsigned char>(least[0]);
    if (!most.empty()) bytes.high = static_cast<unsigned char>(most[0]);
    return bytes;
  }

  // The first place at or after `from` where a match may start; past the text when there is none.
  size_t next_place(std::string_view text, size_t from) const {
    if (any_place) return from;
    for (; from < text.size(); ++from) {
      const auto byte = static_cast<unsigned char>(text[from]);
      if (byte >= low && byte <= high) return from;
    }
    return text.size() + 1;
  }
};

}  // namespace detail

struct Regex::Impl {
  std::string pattern;
  std::string translated;
  RegexOptions options;
  std::shared_ptr<const GroupNames> names;
  std::shared_ptr<const RE2> re;
  // Set for patterns of more than kAnchoredScanGroups groups: their unanchored searches try each
  // place a match may start in turn.
  std::optional<detail::StartBytes> anchored_scan;

  std::unique_ptr<Impl> clone() const {
    auto copy = std::make_unique<Impl>();
    copy->pattern = pattern;
    copy->translated = translated;
    copy->options = options;
    copy->anchored_scan = anchored_scan;
    Result<Program> program = program_for(translated, options, pattern);
    if (program.ok()) {
      copy->re = std::move(program->re);
      copy->names = std::move(program->names);
    } else {  // cannot happen: this very pattern compiled once
      copy->re = re;
      copy->names = names;
    }
    return copy;
  }

  // Runs one search from `from`, filling `count` spans (0 for a yes/no answer).
  bool search(std::string_view text, size_t from, std::optional<Span>* spans, size_t count,
              RE2::Anchor anchor = RE2::UNANCHORED) const {
    if (from > text.size()) return false;
    re2::StringPiece subject = subject_piece(text);
    thread_local std::vector<re2::StringPiece> groups;
    groups.assign(count, re2::StringPiece());
    const int wanted = static_cast<int>(count);
    bool found = false;
    if (anchor == RE2::UNANCHORED && anchored_scan) {
      // The leftmost place that matches anchored holds the first match, with the same groups.
      for (size_t at = anchored_scan->next_place(text, from); at <= text.size() && !found;
           at = anchored_scan->next_place(text, at + 1)) {
        found = re->Match(subject, at, subject.size(), RE2::ANCHOR_START, groups.data(), wanted);
      }
    } else {
      found = re->Match(subject, from, subject.size(), anchor, groups.data(), wanted);
    }
    if (!found) return false;
    for (size_t g = 0; g < count; ++g) {
      if (groups[g].data() == nullptr) {
        spans[g].reset();
      } else {
        size_t start = static_cast<size_t>(groups[g].data() - subject.data());
        spans[g] = Span{start, start + groups[g].size()};
      }
    }
    return true;
  }
};

bool Regex::is_limit_refusal(std::string_view refusal) {
  return refusal.starts_with(kTooLarge) || refusal.starts_with(kTooDeep) || refusal.starts_with(kTooManyGroups);
}

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
  const std::size_t nesting = std::min(options.max_group_nesting, kMaxGroupNesting);
  if (group_nesting_depth(pattern) > nesting) return errorf("{} {} levels", kTooDeep, nesting);
  if (pattern.size() > kMaxPatternBytes) {
    return errorf("{}: {} bytes, the limit is {}", kTooLarge, pattern.size(), kMaxPatternBytes);
  }
  QV_TRY_ASSIGN(std::string translated, translate_regex_dialect(pattern));
  QV_TRY_ASSIGN(Program program, program_for(translated, options, pattern));
  auto impl = std::make_unique<Impl>();
  impl->re = std::move(program.re);
  impl->names = std::move(program.names);
  impl->pattern = std::string(pattern);
  impl->translated = std::move(translated);
  impl->options = options;
  if (impl->names->size() - 1 > kAnchoredScanGroups) impl->anchored_scan = detail::StartBytes::of(*impl->re);
  return Regex(std::move(impl));
}

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::Regex(const Regex& other) : impl_(other.impl_->clone()) {}
Regex& Regex::operator=(const Regex& other) {
  if (this != &other) impl_ = other.impl_->clone();
  return *this;
}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

const std::string& Regex::pattern() const { return impl_->pattern; }
const std::string& Regex::translated_pattern() const { return impl_->translated; }
const RegexOptions& Regex::options() const { return impl_->options; }
size_t Regex::group_count() const { return impl_->names->size() - 1; }
const GroupNames& Regex::group_names() const { return *impl_->names; }

std::optional<size_t> Regex::group_index(std::string_view name) const {
  const GroupNames& names = *impl_->names;
  for (size_t g = 1; g < names.size(); ++g) {
    if (names[g] && *names[g] == name) return g;
  }
  return std::nullopt;
}

bool Regex::is_match(std::string_view text) const { return impl_->search(text, 0, nullptr, 0); }

std::optional<Span> Regex::find(std::string_view text, size_t from) const {
  std::optional<Span> whole;
  if (!impl_->search(text, from, &whole, 1)) return std::nullopt;
  return whole;
}

bool Regex::captures(std::string_view text, Captures& out, size_t from) const {
  return captures_from(text, out, from, false);
}

bool Regex::captures_at(std::string_view text, Captures& out, size_t at) const {
  return captures_from(text, out, at, true);
}

bool Regex::matches_at(std::string_view text, size_t at) const {
  return impl_->search(text, at, nullptr, 0, RE2::ANCHOR_START);
}

bool Regex::captures_from(std::string_view text, Captures& out, size_t from, bool anchored) const {
  out.spans_.resize(impl_->names->size());
  if (!impl_->search(text, from, out.spans_.data(), out.spans_.size(),
                     anchored ? RE2::ANCHOR_START : RE2::UNANCHORED)) {
    out.spans_.clear();
    return false;
  }
  out.subject_ = text;
  // Reused Captures keep the names of the last match: a copy per match would count references.
  if (out.names_ != impl_->names) out.names_ = impl_->names;
  return true;
}

std::vector<Span> Regex::find_all(std::string_view text) const {
  std::vector<Span> spans;
  MatchCursor cursor(*this, text);
  while (auto span = cursor.next_span()) spans.push_back(*span);
  return spans;
}

std::optional<std::string_view> Captures::text(size_t group) const {
  if (!matched(group)) return std::nullopt;
  return subject_.substr(spans_[group]->start, spans_[group]->size());
}

std::optional<std::string_view> Captures::named(std::string_view name) const {
  if (!names_) return std::nullopt;
  for (size_t g = 1; g < names_->size(); ++g) {
    if ((*names_)[g] && *(*names_)[g] == name) return text(g);
  }
  return std::nullopt;
}

const GroupNames& Captures::names() const {
  static const GroupNames kNone;
  return names_ ? *names_ : kNone;
}

namespace {
// Bytes of the UTF-8 sequence starting with `lead` (1 for a stray continuation or invalid byte).
size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}
}  // namespace

template <typename Search>
bool MatchCursor::advance(Search search) {
  while (!done_ && pos_ <= text_.size()) {
    std::optional<Span> span = search(pos_);
    if (!span) break;
    if (span->size() == 0 && last_end_ == span->end) {
      // An empty match right after the previous one: step one character on and look again.
      if (pos_ >= text_.size()) break;
      pos_ = std::min(text_.size(), pos_ + utf8_sequence_length(static_cast<unsigned char>(text_[pos_])));
      continue;
    }
    last_end_ = span->end;
    pos_ = span->end;
    return true;
  }
  done_ = true;
  return false;
}

bool MatchCursor::next(Captures& out) {
  return advance([&](size_t from) -> std::optional<Span> {
    if (!regex_->captures(text_, out, from)) return std::nullopt;
    return out.span(0);
  });
}

std::optional<Span> MatchCursor::next_span() {
  std::optional<Span> found;
  if (!advance([&](size_t from) { return found = regex_->find(text_, from); })) return std::nullopt;
  return found;
}

}  // namespace qv::text
