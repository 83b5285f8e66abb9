#pragma once
// Where report text goes as it is produced: into a string for the routes that answer text, or on
// in chunks of bounded size (to a digest, a file), so a report over millions of rows never holds
// its whole page.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::reports {

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void append(std::string_view text) = 0;
  TextSink& operator<<(std::string_view text) {
    append(text);
    return *this;
  }
};

// A sink into one text held whole, whose room can be reserved once its size is foreseen.
class GrowingSink : public TextSink {
 public:
  virtual size_t size() const = 0;
  virtual void reserve(size_t bytes) = 0;
};

class StringSink final : public GrowingSink {
 public:
  void append(std::string_view text) override { text_ += text; }
  size_t size() const override { return text_.size(); }
  void reserve(size_t bytes) override { text_.reserve(bytes); }
  std::string take() && { return std::move(text_); }

 private:
  std::string text_;
};

// Hands the text on in chunks of about `kChunkBytes`; a text at least that long goes on as it is,
// without a copy. `flush` hands on the rest.
class ChunkedSink final : public TextSink {
 public:
  static constexpr size_t kChunkBytes = size_t{64} << 10;
  explicit ChunkedSink(std::function<void(std::string_view chunk)> deliver) : deliver_(std::move(deliver)) {}
  ChunkedSink(const ChunkedSink&) = delete;
  ChunkedSink& operator=(const ChunkedSink&) = delete;

  void append(std::string_view text) override {
    if (text.size() >= kChunkBytes) {
      flush();
      deliver_(text);
      return;
    }
    buffer_ += text;
    if (buffer_.size() >= kChunkBytes) flush();
  }
  void flush() {
    if (buffer_.empty()) return;
    deliver_(buffer_);
    buffer_.clear();
  }

 private:
  std::function<void(std::string_view)> deliver_;
  std::string buffer_;
};

}  // namespace qv::reports
