/*
 * Finds a pattern's compiled form in one locked map shared by the whole process, or compiles it
 * after a miss and locks the map again to store it.
 */
#include "regex_analysis/engine/regex_cache.h"

#include "base/guarded.h"

#include <string>
#include <unordered_map>

namespace qv::regex_analysis::executor {
namespace {

constexpr std::size_t kMaxCachedPatterns = 256;

using PatternMap = std::unordered_map<std::string, std::shared_ptr<const text::Regex>>;

Guarded<PatternMap>& cache() {
  static Guarded<PatternMap> patterns;
  return patterns;
}

}  // namespace

std::shared_ptr<const text::Regex> cached_compile_regex(std::string_view pattern) {
  {
    // A poisoned lock only means the cache is bypassed.
    auto held = cache().lock();
    if (held.ok()) {
      const auto found = (*held)->find(std::string(pattern));
      if (found != (*held)->end()) return found->second;
    }
  }
  auto compiled = text::Regex::compile(pattern);
  if (!compiled.ok()) return nullptr;
  auto shared = std::make_shared<const text::Regex>(std::move(compiled).value());
  auto held = cache().lock();
  // Two threads may miss on the same pattern and both compile it; emplace keeps the first entry
  // and the later thread returns its own. Once 256 are stored, a new pattern is compiled on every
  // call.
  if (held.ok() && (*held)->size() < kMaxCachedPatterns) (*held)->emplace(std::string(pattern), shared);
  return shared;
}

}  // namespace qv::regex_analysis::executor
