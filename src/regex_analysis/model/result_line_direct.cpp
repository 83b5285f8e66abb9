#include "regex_analysis/model/result_line_direct.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace qv::regex_analysis::model {
namespace {

// The first byte from `from` on that ends a string's run of plain bytes: a quote, a backslash or a
// control character (JSON refuses them unescaped); `text.size()` when none does. Eight bytes a
// step: a byte's flag can be set wrongly only above a byte rightly flagged, so the lowest is exact.
size_t plain_run_end(std::string_view text, size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  const auto zero_bytes = [](uint64_t word) { return (word - kOnes) & ~word; };
  size_t at = from;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const uint64_t ends =
        zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) | ((word - kOnes * 0x20) & ~word);
    if (const uint64_t flags = ends & kHighs) return at + static_cast<size_t>(std::countr_zero(flags)) / 8;
  }
  while (at < text.size() && text[at] != '"' && text[at] != '\\' && static_cast<unsigned char>(text[at]) >= 0x20) {
    ++at;
  }
  return at;
}

// Every method answers false when the text leaves the writer's own form. Texts come out as views:
// into the row's text when they hold no escape, else into `unescaped`, which the reader gives room
// for the whole row first, so no text it holds moves while the row is read.
class DirectRowReader {
 public:
  DirectRowReader(std::string_view text, std::string& unescaped) : text_(text), unescaped_(unescaped) {
    unescaped_.clear();
    unescaped_.reserve(text.size());
  }

  // `Target` takes the row's parts as they are read: head(line number, original, display),
  // decoration, capture, style(name, style) and named(name, value), false refusing the row.
  template <typename Target>
  bool read(Target& row) {
    LineNumber line_number;
    std::string_view original;
    std::string_view display;
    if (!read_head(line_number, original, display)) return false;
    row.head(line_number, original, display);
    if (!literal(",\"decorations\":[")) return false;
    if (!peek(']')) {
      do {
        DecorationRange d;
        if (!decoration(d)) return false;
        row.decoration(std::move(d));
      } while (take(','));
    }
    if (!literal("],\"captures\":[")) return false;
    if (!peek(']')) {
      do {
        std::string_view capture;
        if (!string(capture)) return false;
        row.capture(capture);
      } while (take(','));
    }
    if (!literal("],\"captureStyles\":{")) return false;
    if (!peek('}')) {
      do {
        std::string_view name;
        CaptureCellStyle s;
        if (!string(name) || !take(':') || !style(s)) return false;
        row.style(name, std::move(s));
      } while (take(','));
    }
    if (!take('}')) return false;
    if (literal(",\"scopedCaptures\":{")) {
      do {
        std::string_view name;
        std::string_view value;
        if (!string(name) || !take(':') || !string(value) || !row.named(name, value)) return false;
      } while (take(','));
      if (!take('}')) return false;
    }
    return take('}') && pos_ == text_.size();
  }

  bool read_head(LineNumber& line_number, std::string_view& original, std::string_view& display) {
    return literal("{\"lineNumber\":") && number(line_number.value) && literal(",\"originalText\":") &&
           string(original) && literal(",\"displayText\":") && string(display);
  }

 private:
  bool decoration(DecorationRange& d) {
    if (!literal("{\"start\":") || !number(d.start) || !literal(",\"end\":") || !number(d.end)) return false;
    if (literal(",\"fgColor\":") && !owned_string(d.fg_color)) return false;
    if (literal(",\"bgColor\":") && !owned_string(d.bg_color)) return false;
    return literal(",\"bold\":") && boolean(d.bold) && literal(",\"italic\":") && boolean(d.italic) &&
           literal(",\"underline\":") && boolean(d.underline) && take('}');
  }

  bool style(CaptureCellStyle& s) {
    if (!take('{')) return false;
    if (take('}')) return true;
    bool any = false;
    if (literal("\"fgColor\":")) {
      if (!owned_string(s.fg_color)) return false;
      any = true;
    }
    if (literal(any ? ",\"bgColor\":" : "\"bgColor\":")) {
      if (!owned_string(s.bg_color)) return false;
      any = true;
    }
    return any && take('}');
  }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  template <typename Unsigned>
  bool number(Unsigned& value) {
    const char* begin = text_.data() + pos_;
    const char* end = text_.data() + text_.size();
    // A leading zero followed by more digits is not JSON; leave it to the strict reader.
    if (begin == end || (*begin == '0' && begin + 1 < end && *(begin + 1) >= '0' && *(begin + 1) <= '9')) return false;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin) return false;
    if (ptr < end && (*ptr == '.' || *ptr == 'e' || *ptr == 'E')) return false;
    pos_ += static_cast<size_t>(ptr - begin);
    return true;
  }
  bool boolean(bool& value) {
    if (literal("true"))
      value = true;
    else if (literal("false"))
      value = false;
    else
      return false;
    return true;
  }
  bool owned_string(std::optional<std::string>& out) {
    std::string_view text;
    if (!string(text)) return false;
    out = std::string(text);
    return true;
  }
  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const size_t unescaped_start = unescaped_.size();
    bool escaped = false;
    for (;;) {
      const size_t stop = plain_run_end(text_, pos_);
      if (stop == text_.size() || static_cast<unsigned char>(text_[stop]) < 0x20) return false;
      if (text_[stop] == '"' && !escaped) {
        out = text_.substr(pos_, stop - pos_);
        pos_ = stop + 1;
        return true;
      }
      unescaped_.append(text_.substr(pos_, stop - pos_));
      pos_ = stop + 1;
      if (text_[stop] == '"') {
        out = std::string_view(unescaped_).substr(unescaped_start);
        return true;
      }
      if (pos_ >= text_.size()) return false;
      escaped = true;
      switch (text_[pos_++]) {
        case '"': unescaped_.push_back('"'); break;
        case '\\': unescaped_.push_back('\\'); break;
        case '/': unescaped_.push_back('/'); break;
        case 'b': unescaped_.push_back('\b'); break;
        case 'f': unescaped_.push_back('\f'); break;
        case 'n': unescaped_.push_back('\n'); break;
        case 'r': unescaped_.push_back('\r'); break;
        case 't': unescaped_.push_back('\t'); break;
        default: return false;  // \u escapes and errors: the strict reader decodes them
      }
    }
  }

  std::string_view text_;
  std::string& unescaped_;
  size_t pos_ = 0;
};

// Texts of rows being read go through one buffer per thread before they are packed into rows.
std::string& thread_buffer() {
  thread_local std::string buffer;
  return buffer;
}

class PartsTarget {
 public:
  explicit PartsTarget(ResultLine::Parts& row) : row_(row) {}
  void head(LineNumber line_number, std::string_view original, std::string_view display) {
    row_.line_number = line_number;
    row_.original_text = original;
    row_.display_text = display;
  }
  void decoration(DecorationRange d) { row_.decorations.push_back(std::move(d)); }
  void capture(std::string_view text) { row_.captures.emplace_back(text); }
  // A name given twice keeps the colours of both, the later one winning.
  void style(std::string_view name, CaptureCellStyle s) {
    CaptureCellStyle& stored = row_.capture_styles[std::string(name)];
    if (s.fg_color) stored.fg_color = std::move(s.fg_color);
    if (s.bg_color) stored.bg_color = std::move(s.bg_color);
  }
  // A repeated name is left to the strict reader.
  bool named(std::string_view name, std::string_view value) {
    return row_.scoped_captures.emplace(std::string(name), std::string(value)).second;
  }

 private:
  ResultLine::Parts& row_;
};

std::string_view name_of_stored(const StoredRowView::Named::Entry& entry) { return entry.first; }

}  // namespace

class StoredRowTarget {
 public:
  explicit StoredRowTarget(StoredRowView& row) : row_(row) {}
  void head(LineNumber, std::string_view, std::string_view display) { row_.display_text_ = display; }
  void decoration(const DecorationRange&) {}
  void capture(std::string_view text) { row_.captures_.push_back(text); }
  void style(std::string_view, const CaptureCellStyle&) {}
  // Names out of order or repeated are left to the strict reader, which sorts them.
  bool named(std::string_view name, std::string_view value) {
    if (!row_.named_.empty() && !(row_.named_.back().first < name)) return false;
    row_.named_.emplace_back(name, value);
    return true;
  }

 private:
  StoredRowView& row_;
};

std::optional<ResultLine> read_result_line_direct(std::string_view text) {
  ResultLine::Parts row;
  PartsTarget target(row);
  if (!DirectRowReader(text, thread_buffer()).read(target)) return std::nullopt;
  return ResultLine(std::move(row));
}

bool read_result_line_head_direct(std::string_view text, ResultLine& row) {
  LineNumber line_number;
  std::string_view original;
  std::string_view display;
  if (!DirectRowReader(text, thread_buffer()).read_head(line_number, original, display)) return false;
  row = ResultLine(line_number, display);
  return true;
}

const StoredRowView::Named::Entry* StoredRowView::Named::find(std::string_view name) const {
  const Entry* entry = NameHint().find(std::span<const Entry>(entries_), name, name_of_stored);
  return entry ? entry : end();
}

std::optional<std::string_view> StoredRowView::Named::value(std::string_view name, const NameHint& hint) const {
  const Entry* entry = hint.find(std::span<const Entry>(entries_), name, name_of_stored);
  return entry ? std::optional(entry->second) : std::nullopt;
}

bool StoredRowView::read(std::string_view text) {
  captures_.clear();
  named_.clear();
  StoredRowTarget target(*this);
  return DirectRowReader(text, unescaped_).read(target);
}

}  // namespace qv::regex_analysis::model
