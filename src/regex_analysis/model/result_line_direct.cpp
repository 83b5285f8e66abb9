#include "regex_analysis/model/result_line_direct.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace qv::regex_analysis::model {
namespace {

// Every method answers false when the text leaves the writer's own form.
class DirectRowReader {
 public:
  explicit DirectRowReader(std::string_view text) : text_(text) {}

  bool read(ResultLine::Parts& row) {
    if (!literal("{\"lineNumber\":") || !number(row.line_number.value)) return false;
    if (!literal(",\"originalText\":") || !string(row.original_text)) return false;
    if (!literal(",\"displayText\":") || !string(row.display_text)) return false;
    return rest(row);
  }

  // The line number and display text, skipping the original text; the rest is left unread.
  bool read_head(LineNumber& line_number, std::string& display_text) {
    std::string original;
    return literal("{\"lineNumber\":") && number(line_number.value) && literal(",\"originalText\":") &&
           string(original) && literal(",\"displayText\":") && string(display_text);
  }

 private:
  bool rest(ResultLine::Parts& row) {
    if (!literal(",\"decorations\":[")) return false;
    if (!peek(']')) {
      do {
        if (!decoration(row.decorations.emplace_back())) return false;
      } while (take(','));
    }
    if (!literal("],\"captures\":[")) return false;
    if (!peek(']')) {
      do {
        if (!string(row.captures.emplace_back())) return false;
      } while (take(','));
    }
    if (!literal("],\"captureStyles\":{")) return false;
    if (!peek('}')) {
      do {
        std::string name;
        if (!string(name) || !take(':') || !style(row.capture_styles[std::move(name)])) return false;
      } while (take(','));
    }
    if (!take('}')) return false;
    if (literal(",\"scopedCaptures\":{")) {
      do {
        std::string name;
        std::string value;
        // A repeated name is left to the strict reader.
        if (!string(name) || !take(':') || !string(value)) return false;
        if (!row.scoped_captures.emplace(std::move(name), std::move(value)).second) return false;
      } while (take(','));
      if (!take('}') || row.scoped_captures.empty()) return false;
    }
    return take('}') && pos_ == text_.size();
  }

  bool decoration(DecorationRange& d) {
    if (!literal("{\"start\":") || !number(d.start) || !literal(",\"end\":") || !number(d.end)) return false;
    if (literal(",\"fgColor\":") && !string(d.fg_color.emplace())) return false;
    if (literal(",\"bgColor\":") && !string(d.bg_color.emplace())) return false;
    return literal(",\"bold\":") && boolean(d.bold) && literal(",\"italic\":") && boolean(d.italic) &&
           literal(",\"underline\":") && boolean(d.underline) && take('}');
  }

  bool style(CaptureCellStyle& s) {
    if (!take('{')) return false;
    if (take('}')) return true;
    bool any = false;
    if (literal("\"fgColor\":")) {
      if (!string(s.fg_color.emplace())) return false;
      any = true;
    }
    if (literal(any ? ",\"bgColor\":" : "\"bgColor\":")) {
      if (!string(s.bg_color.emplace())) return false;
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
  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      // One pass finds the run's end and refuses control characters (find_first_of would look
      // up every character in its set).
      size_t stop = pos_;
      while (stop < text_.size() && text_[stop] != '"' && text_[stop] != '\\') {
        if (static_cast<unsigned char>(text_[stop]) < 0x20) return false;
        ++stop;
      }
      if (stop == text_.size()) return false;
      out.append(text_.substr(pos_, stop - pos_));
      pos_ = stop + 1;
      if (text_[stop] == '"') return true;
      if (pos_ >= text_.size()) return false;
      switch (text_[pos_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: return false;  // \u escapes and errors: the strict reader decodes them
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<ResultLine> read_result_line_direct(std::string_view text) {
  ResultLine::Parts row;
  if (!DirectRowReader(text).read(row)) return std::nullopt;
  return ResultLine(std::move(row));
}

bool read_result_line_head_direct(std::string_view text, ResultLine& row) {
  // Spilled parents are read a million rows at a time: the unescaped text goes through one
  // buffer per thread before it is packed into the row.
  thread_local std::string display_text;
  display_text.clear();
  LineNumber line_number;
  if (!DirectRowReader(text).read_head(line_number, display_text)) return false;
  row = ResultLine(line_number, display_text);
  return true;
}

}  // namespace qv::regex_analysis::model
