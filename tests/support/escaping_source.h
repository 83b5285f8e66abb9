#pragma once
// An in-memory log whose first look at whether it changed throws, as a fault escaping the
// engine's code would: with a message, or with a value that carries no text.
#include "support/gated_source.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv::testing {

class EscapingSource final : public GatedSource {
 public:
  EscapingSource(std::string file_id, std::string_view text, std::optional<std::string> message)
      : GatedSource(std::move(file_id), text, opened_gate()), message_(std::move(message)) {}

  Result<std::optional<qv::file_model::FileChange>> check_file_changed_on_disk() override {
    if (!thrown_) {
      thrown_ = true;
      if (message_) throw std::runtime_error(*message_);
      throw 42;  // NOLINT(hicpp-exception-baseclass): a failure that carries no text
    }
    return GatedSource::check_file_changed_on_disk();
  }

 private:
  static std::shared_ptr<Gate> opened_gate() {
    auto gate = std::make_shared<Gate>();
    gate->open();
    return gate;
  }

  std::optional<std::string> message_;
  bool thrown_ = false;
};

}  // namespace qv::testing
