/*
 * Compares and tidies paths purely as text. starts_with_components does no normalising itself, so
 * ".." steps must go through lexical_normalize beforehand: /tmp/../etc counts as under /tmp until
 * it has become /etc.
 */
#include "fs/write_guard.h"

#include <string>
#include <vector>

namespace qv::write_guard {

std::filesystem::path lexical_normalize(const std::filesystem::path& path) {
  bool rooted = false;
  std::vector<std::string> names;
  for (const auto& component : path) {
    const std::string& part = component.native();
    if (part == "/") {
      rooted = true;
      names.clear();
    } else if (part.empty() || part == ".") {
      continue;  // trailing separator, or a "." step
    } else if (part == "..") {
      // A kept ".." must not be cancelled by the next one: a/../../../b gives ../../b, while
      // /a/../../b stops at the root and gives /b.
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else if (!rooted) {
        names.push_back("..");
      }
    } else {
      names.push_back(part);
    }
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += '/';
    out += names[i];
  }
  return out;
}

bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& root) {
  // The loop below would not run for an empty root, and every path would match.
  if (root.empty()) return false;  // a relative root such as "." that normalised to nothing
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

}  // namespace qv::write_guard
