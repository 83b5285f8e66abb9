#include "regex_analysis/model/result_line.h"

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace qv::regex_analysis::model {
namespace {

// What most rows do not have.
struct Extras {
  std::vector<DecorationRange> decorations;
  CaptureStyles capture_styles;
  NamedValues scoped_captures;

  bool empty() const { return decorations.empty() && capture_styles.empty() && scoped_captures.empty(); }
};

// A block is this header, then `capture_count` CaptureRefs, then `text_size` bytes of text: the
// display text, the original text when stored, then the captures found in neither.
struct Header {
  Extras* extras;
  uint32_t text_size;
  uint32_t display_size;
  // kOriginalIsDisplay when the original text equals a non-empty display text.
  uint32_t original_size;
  uint32_t capture_count;
};

// A capture's bytes in the text area.
struct CaptureRef {
  uint32_t offset;
  uint32_t size;
};

constexpr uint32_t kOriginalIsDisplay = UINT32_MAX;

const Header& header_of(const std::byte* block) { return *reinterpret_cast<const Header*>(block); }
Header& header_of(std::byte* block) { return *reinterpret_cast<Header*>(block); }

const CaptureRef* refs_of(const std::byte* block) {
  return reinterpret_cast<const CaptureRef*>(block + sizeof(Header));
}

const char* text_of(const std::byte* block) {
  return reinterpret_cast<const char*>(block + sizeof(Header) + header_of(block).capture_count * sizeof(CaptureRef));
}

size_t block_size(const std::byte* block) {
  const Header& header = header_of(block);
  return sizeof(Header) + header.capture_count * sizeof(CaptureRef) + header.text_size;
}

uint32_t checked_size(size_t size) {
  if (size >= kOriginalIsDisplay) throw std::length_error("A result row's texts exceed 4 GiB");
  return static_cast<uint32_t>(size);
}

bool lies_within(std::string_view part, std::string_view whole) {
  const std::less_equal<const char*> at_most;
  return at_most(whole.data(), part.data()) && at_most(part.data() + part.size(), whole.data() + whole.size());
}

// Where a capture's bytes already are in the stored texts (display, then original), if anywhere.
std::optional<size_t> offset_in_texts(std::string_view capture, std::string_view display, std::string_view original) {
  if (capture.empty()) return 0;
  if (lies_within(capture, display)) return static_cast<size_t>(capture.data() - display.data());
  if (const size_t at = display.find(capture); at != std::string_view::npos) return at;
  if (const size_t at = original.find(capture); at != std::string_view::npos) return display.size() + at;
  return std::nullopt;
}

// Copies `bytes` to `out`; the end of the copy.
char* append(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Capture refs on the stack for the usual few groups.
class CaptureRefs {
 public:
  explicit CaptureRefs(size_t count) : count_(count) {
    if (count > local_.size()) heap_.resize(count);
  }
  CaptureRef& operator[](size_t g) { return data()[g]; }
  CaptureRef* data() { return heap_.empty() ? local_.data() : heap_.data(); }
  size_t bytes() const { return count_ * sizeof(CaptureRef); }

 private:
  size_t count_;
  std::array<CaptureRef, 8> local_;
  std::vector<CaptureRef> heap_;
};

// A new block of these texts; it takes the extras over once it is built. Null when there is
// nothing to hold.
std::byte* pack(std::string_view display, std::string_view original, std::span<const std::string_view> captures,
                std::unique_ptr<Extras>& extras) {
  if (extras && extras->empty()) extras.reset();
  if (display.empty() && original.empty() && captures.empty() && !extras) return nullptr;
  const bool original_is_display = !display.empty() && original == display;
  const std::string_view stored_original = original_is_display ? std::string_view() : original;

  CaptureRefs refs(captures.size());
  size_t text_size = display.size() + stored_original.size();
  for (size_t g = 0; g < captures.size(); ++g) {
    if (const auto at = offset_in_texts(captures[g], display, stored_original)) {
      refs[g] = {checked_size(*at), checked_size(captures[g].size())};
    } else {
      refs[g] = {checked_size(text_size), checked_size(captures[g].size())};
      text_size += captures[g].size();
    }
  }

  const Header header{nullptr, checked_size(text_size), checked_size(display.size()),
                      original_is_display ? kOriginalIsDisplay : checked_size(stored_original.size()),
                      checked_size(captures.size())};
  auto* block = static_cast<std::byte*>(::operator new(sizeof(Header) + refs.bytes() + text_size));
  new (block) Header(header);
  std::memcpy(block + sizeof(Header), refs.data(), refs.bytes());
  char* text = reinterpret_cast<char*>(block + sizeof(Header) + refs.bytes());
  char* tail = append(append(text, display), stored_original);
  for (size_t g = 0; g < captures.size(); ++g) {
    if (!captures[g].empty() && text + refs[g].offset == tail) tail = append(tail, captures[g]);
  }
  header_of(block).extras = extras.release();
  return block;
}

// A row's texts as views into its block, with the extras taken out of it: what the setters change
// one part of before packing anew. Extras not yet packed go back to the block.
class Unpacked {
 public:
  Unpacked(const ResultLine& row, std::byte* block)
      : display(row.display_text()), original(row.original_text()), block_(block) {
    captures.reserve(row.capture_count());
    for (size_t g = 0; g < row.capture_count(); ++g) captures.push_back(row.capture(g));
    if (block_) extras_.reset(std::exchange(header_of(block_).extras, nullptr));
  }
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;
  ~Unpacked() {
    if (block_ && extras_) header_of(block_).extras = extras_.release();
  }

  Extras& extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
  }
  std::byte* pack() { return model::pack(display, original, captures, extras_); }

  std::string_view display;
  std::string_view original;
  std::vector<std::string_view> captures;

 private:
  std::byte* block_;
  std::unique_ptr<Extras> extras_;
};

const Extras* extras_of(const std::byte* block) { return block ? header_of(block).extras : nullptr; }

}  // namespace

ResultLine::ResultLine(Parts parts) : line_number_(parts.line_number) {
  const std::vector<std::string_view> captures(parts.captures.begin(), parts.captures.end());
  auto extras = std::make_unique<Extras>(
      Extras{std::move(parts.decorations), std::move(parts.capture_styles), std::move(parts.scoped_captures)});
  block_ = pack(parts.display_text, parts.original_text, captures, extras);
}

ResultLine::ResultLine(LineNumber line_number, std::string_view display_text,
                       std::span<const std::string_view> captures, NamedValues named)
    : line_number_(line_number) {
  auto extras = named.empty() ? nullptr : std::make_unique<Extras>(Extras{{}, {}, std::move(named)});
  block_ = pack(display_text, {}, captures, extras);
}

ResultLine ResultLine::unchanged_line(LineNumber line_number, std::string_view text) {
  ResultLine row(line_number, text);
  if (row.block_) header_of(row.block_).original_size = kOriginalIsDisplay;
  return row;
}

ResultLine::ResultLine(const ResultLine& other) : line_number_(other.line_number_) {
  if (!other.block_) return;
  const Extras* extras = extras_of(other.block_);
  auto extras_copy = extras ? std::make_unique<Extras>(*extras) : nullptr;
  const size_t size = block_size(other.block_);
  block_ = static_cast<std::byte*>(::operator new(size));
  std::memcpy(block_, other.block_, size);
  header_of(block_).extras = extras_copy.release();
}

ResultLine& ResultLine::operator=(const ResultLine& other) {
  if (this != &other) *this = ResultLine(other);
  return *this;
}

ResultLine& ResultLine::operator=(ResultLine&& other) noexcept {
  if (this != &other) {
    line_number_ = other.line_number_;
    replace_block(std::exchange(other.block_, nullptr));
  }
  return *this;
}

ResultLine::~ResultLine() { replace_block(nullptr); }

void ResultLine::replace_block(std::byte* block) {
  if (block_) {
    delete header_of(block_).extras;
    ::operator delete(block_);
  }
  block_ = block;
}

std::string_view ResultLine::display_text() const {
  if (!block_) return {};
  return {text_of(block_), header_of(block_).display_size};
}

std::string_view ResultLine::original_text() const {
  if (!block_) return {};
  const Header& header = header_of(block_);
  if (header.original_size == kOriginalIsDisplay) return display_text();
  return {text_of(block_) + header.display_size, header.original_size};
}

size_t ResultLine::capture_count() const { return block_ ? header_of(block_).capture_count : 0; }

std::string_view ResultLine::capture(size_t group) const {
  if (group >= capture_count()) return {};
  const CaptureRef ref = refs_of(block_)[group];
  return {text_of(block_) + ref.offset, ref.size};
}

std::vector<std::string> ResultLine::captures() const {
  std::vector<std::string> out;
  out.reserve(capture_count());
  for (size_t g = 0; g < capture_count(); ++g) out.emplace_back(capture(g));
  return out;
}

const std::vector<DecorationRange>& ResultLine::decorations() const {
  static const std::vector<DecorationRange> none;
  const Extras* extras = extras_of(block_);
  return extras ? extras->decorations : none;
}

const CaptureStyles& ResultLine::capture_styles() const {
  static const CaptureStyles none;
  const Extras* extras = extras_of(block_);
  return extras ? extras->capture_styles : none;
}

const NamedValues& ResultLine::scoped_captures() const {
  static const NamedValues none;
  const Extras* extras = extras_of(block_);
  return extras ? extras->scoped_captures : none;
}

ResultLine::Parts ResultLine::parts() const {
  return Parts{line_number_,
               std::string(original_text()),
               std::string(display_text()),
               decorations(),
               captures(),
               capture_styles(),
               scoped_captures()};
}

// The setters pack a new block before the old one, which the unpacked views point into, goes.
void ResultLine::set_display_text(std::string_view text) {
  Unpacked row(*this, block_);
  row.display = text;
  replace_block(row.pack());
}

void ResultLine::set_original_text(std::string_view text) {
  Unpacked row(*this, block_);
  row.original = text;
  replace_block(row.pack());
}

void ResultLine::set_captures(const std::vector<std::string>& captures) {
  Unpacked row(*this, block_);
  row.captures.assign(captures.begin(), captures.end());
  replace_block(row.pack());
}

void ResultLine::set_decorations(std::vector<DecorationRange> decorations) {
  Unpacked row(*this, block_);
  row.extras().decorations = std::move(decorations);
  replace_block(row.pack());
}

void ResultLine::set_capture_styles(CaptureStyles styles) {
  Unpacked row(*this, block_);
  row.extras().capture_styles = std::move(styles);
  replace_block(row.pack());
}

void ResultLine::set_scoped_captures(NamedValues named) {
  Unpacked row(*this, block_);
  row.extras().scoped_captures = std::move(named);
  replace_block(row.pack());
}

bool ResultLine::operator==(const ResultLine& other) const {
  if (line_number_ != other.line_number_ || display_text() != other.display_text() ||
      original_text() != other.original_text() || capture_count() != other.capture_count()) {
    return false;
  }
  for (size_t g = 0; g < capture_count(); ++g) {
    if (capture(g) != other.capture(g)) return false;
  }
  return decorations() == other.decorations() && capture_styles() == other.capture_styles() &&
         scoped_captures() == other.scoped_captures();
}

}  // namespace qv::regex_analysis::model
