#pragma once
// How tools name a capture of a node, and which tokens of a replacement template name none.
//
// A reference is "$" (any number, or none) followed by a group number ("2", "+7", "002"), a group
// name ("host"), either of these inside the pattern of a scope letter ("a." for the primary
// pattern, "b." for the first extra pattern, ...), each optionally followed by a duplicate slot
// (".1"). Names are found by reading the pattern text, so a reference resolves even against a
// pattern the engine refuses.
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mcp::tools::capture_ref {

struct ResolvedCaptureRef {
  bool found = false;
  uint64_t group = 0;  // within the pattern of its scope; meaningful only when found
  std::optional<uint64_t> slot;
  // The key of the capture in a row's scoped captures: "2", "host", "host.1", "b.id".
  std::string key;
  bool operator==(const ResolvedCaptureRef&) const = default;
};

// The number of the first group called `name`, found by reading the pattern text.
std::optional<uint64_t> named_group_number(std::string_view pattern, std::string_view name);

// A reference without scope letter against one pattern (no trimming, no "$" removal).
ResolvedCaptureRef resolve_unscoped(std::string_view pattern, std::string_view reference);
// Trims the reference, drops its leading "$" and resolves it in the pattern its scope names.
ResolvedCaptureRef resolve(std::string_view pattern, const std::vector<std::string>& extra_patterns,
                           std::string_view reference);

// The row's text for the reference: its scoped capture when it has a non-empty one, else the
// group's captured text, else "".
std::string value_for(std::string_view pattern, const std::vector<std::string>& extra_patterns,
                      std::string_view reference, const regex_analysis::model::ResultLine& row);
// The same for a reference resolved once and read from many rows: a view into the row.
std::string_view value_in(const ResolvedCaptureRef& resolved, const regex_analysis::model::ResultLine& row);

// The tokens of `replacement` that name no capture of the node's patterns, each as "$token",
// once, in the order they first appear; empty when the template is valid. "$$" is a literal "$".
std::vector<std::string> unknown_replacement_tokens(std::string_view replacement, std::string_view pattern,
                                                    const std::vector<std::string>& extra_patterns);

}  // namespace qv::mcp::tools::capture_ref

namespace qv::mcp::tools::search {

// The form in which a transformation stores its capture reference.
struct StoredCaptureRef {
  std::string key;     // a named group by its number, a number normalised, scoped forms as written
  uint64_t group = 0;  // 0: no group number was found
  bool operator==(const StoredCaptureRef&) const = default;
};

StoredCaptureRef resolve_capture_ref(std::string_view pattern, std::string_view reference);

}  // namespace qv::mcp::tools::search
