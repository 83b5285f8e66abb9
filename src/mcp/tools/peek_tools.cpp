/*
 * Reads a range of raw lines from a session's log file and answers with them as JSON. The session
 * only supplies the file id; the text comes from the buffer held under that id, read while the
 * file state's lock is held. The asked range is clipped to the file and to a per-call cap, and an
 * empty range is answered with a tip instead of an error.
 */
#include "mcp/tools/peek_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/tree_access.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace qv::mcp::tools::e2e {
namespace {

constexpr uint64_t kDefaultLines = 20;
constexpr uint64_t kMaxLines = 5'000;

// Keeps a huge start from wrapping: with b = 20, any a above max - 20 gives max, not a small
// number that would fall before start.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

ToolOutcome peek_file_lines(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  const uint64_t start = argument::count(args, "start").value_or(0);
  const uint64_t asked_end = argument::count(args, "end").value_or(saturating_add(start, kDefaultLines));
  QV_TRY_ASSIGN(
      const std::string file_id,
      with_session(state, session_id, [](SessionEntry& entry) -> Result<std::string> { return entry.file_id; }));

  nlohmann::json lines = nlohmann::json::array();
  uint64_t end = 0;
  bool in_range = false;
  {
    // Held across the read so the source cannot be closed or lent under it.
    auto files = state.file_state()->lock();
    if (!files) return std::move(files).take_error();
    file_model::TextBuffer* source = (*files)->get_mut(file_id);
    if (!source) return errorf("File buffer for '{}' is not loaded", file_id);
    // With start 0, end 9000 and 7000 lines this gives 5000. With start 500 in a 300-line file it
    // gives 300, so the range counts as empty and nothing is read.
    end = std::min({asked_end, source->metadata().lineCount, saturating_add(start, kMaxLines)});
    in_range = start < end;
    if (in_range) {
      QV_TRY_ASSIGN(const std::vector<file_model::LineDescriptor> read,
                    source->read_lines_direct(LineNumber(start), LineNumber(end)));
      for (const file_model::LineDescriptor& line : read) {
        lines.push_back({{"line_number", line.line_number.value}, {"text", line.text}});
      }
      // Taken from what came back, so the reported end stays true if the read returns fewer lines
      // than asked.
      end = start + read.size();
    }
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["start"] = start;
  answer["end"] = end;
  answer["file_id"] = file_id;
  answer["session_id"] = session_id;
  answer["tip"] = !in_range
                      ? "Empty range — start >= end, or start past EOF."
                      : "Lines are 0-based. Pass to test_regex to validate a pattern before calling add_search. For a "
                        "focused window on a known node's matches, use sample_results instead.";
  answer["lines"] = std::move(lines);
  return protocol::json_content(answer);
}

}  // namespace qv::mcp::tools::e2e
