#pragma once
// Preferences held in memory, for tests whose subject is not the preferences file.
#include "runtime/preferences.h"

#include <filesystem>
#include <mutex>
#include <utility>

namespace qv::testing {

class MemoryPrefsProvider final : public prefs::PrefsProvider {
 public:
  // Without a folder, folder() fails as it does when no home folder is known.
  explicit MemoryPrefsProvider(prefs::Preferences document = {}, std::filesystem::path folder = {})
      : document_(std::move(document)), folder_(std::move(folder)) {}

  prefs::Preferences current() const override {
    const std::scoped_lock lock(mutex_);
    return document_;
  }
  Result<std::filesystem::path> folder() const override {
    if (folder_.empty()) return error("could not determine user home directory");
    return folder_;
  }
  Status save(const prefs::Preferences& document) override {
    const std::scoped_lock lock(mutex_);
    document_ = document;
    return success();
  }

 private:
  mutable std::mutex mutex_;
  prefs::Preferences document_;
  std::filesystem::path folder_;
};

}  // namespace qv::testing
