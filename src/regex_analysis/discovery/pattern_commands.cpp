/*
 * Discovers patterns in a session's file or in a node's rows, and merges patterns handed in as
 * JSON. Discovery first looks up the session, then feeds a clusterer from file chunks or from
 * copied row texts, and ranks the clusters at the end. The session lock and the open-files lock
 * are taken one after the other, not nested, so state is looked up again after each release. The
 * merge functions touch no session: they read the JSON leniently, with fallbacks for absent or
 * mistyped fields, and pass the result on.
 */
#include "regex_analysis/discovery/pattern_commands.h"

#include "regex_analysis/discovery/discover_patterns.h"
#include "regex_analysis/discovery/pattern_merge.h"
#include "regex_analysis/model/ids.h"
#include "regex_analysis/model/spill_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv::regex_analysis::discovery {
namespace {

constexpr uint64_t kReadChunkLines = 5000;

// Reads the first `max_lines` lines of the file in chunks, taking the open-files lock for each
// chunk's read only, so that neither the lines nor the lock are held while clustering.
Status cluster_file_lines(file_model::Session& files, const std::string& file_id, PatternClusterer& clusterer,
                          uint64_t max_lines) {
  std::optional<uint64_t> wanted;  // known once the source has been seen
  // The condition lets the first pass through while wanted is unset. With 12000 lines wanted, the
  // passes start at 0, 5000 and 10000, and the last one ends at 12000.
  for (uint64_t start = 0; !wanted || start < *wanted; start += kReadChunkLines) {
    std::vector<file_model::LineDescriptor> chunk;
    {
      auto lock = files.lock();
      if (!lock) return errorf("File lock error: {}", kPoisonedLockText);
      // Looked up again for each chunk, because the file may have been closed while the lock was
      // free; a pointer kept from an earlier pass could dangle.
      file_model::TextBuffer* source = (*lock)->get_mut(file_id);
      if (!source) return errorf("File buffer not found for '{}'", file_id);
      // Fixed on the first pass, so lines appended during the walk are not read. This limit counts
      // lines read, so empty lines use it up here although the clusterer does not count them.
      if (!wanted) wanted = std::min(source->metadata().lineCount, max_lines);
      // Takes effect on the first pass, for an empty file or a limit of 0; later passes are
      // stopped by the loop condition.
      if (start >= *wanted) break;
      const uint64_t end = std::min(start + kReadChunkLines, *wanted);
      auto lines = source->read_lines_direct(LineNumber(start), LineNumber(end));
      if (!lines) return errorf("Read error: {}", lines.error());
      chunk = std::move(lines).value();
    }
    // An empty chunk ends the walk without an error, and the clusters collected so far are kept.
    if (chunk.empty()) break;
    for (const auto& line : chunk) clusterer.add_line(line.text);
    if (!clusterer.wants_more()) break;
  }
  return {};
}

// The display texts of the node's rows: its spill file whole when spilled, else its rows in
// stored order.
Result<std::vector<std::string>> node_row_texts(SessionRegistry& sessions, const std::string& session_id,
                                                const std::string& node_id) {
  // Held until the texts have been copied, including the time spent loading a spill file, because
  // the node belongs to the locked session. The copies let the caller cluster after the lock is
  // released.
  QV_TRY_ASSIGN(auto lock, sessions.lock());
  auto* session = lock->get_session_mut(session_id);
  if (!session) return errorf("Session '{}' not found", session_id);
  const model::RegexNode* node = session->tree.find_node(node_id);
  if (!node) return errorf("Node '{}' not found", node_id);
  std::vector<std::string> texts;
  // A spill file takes precedence over the rows in memory. If it holds no rows the result is an
  // empty list, whereas a node with neither spill file nor rows is an error.
  if (node->disk_results) {
    auto rows = disk_results::load_fully(node->disk_results->jsonl_path);
    if (!rows) return errorf("Failed to load spilled results: {}", rows.error());
    texts.reserve(rows->size());
    for (const auto& row : rows.value()) texts.emplace_back(row.display_text());
    return texts;
  }
  if (node->results.empty()) {
    return error("No results on this node \u2014 run a search first, then Discover Patterns.");
  }
  texts.reserve(node->results.size());
  for (const auto& row : node->results) texts.emplace_back(row.display_text());
  return texts;
}

// An absent key or a value that is not an array gives an empty list. Elements that are not strings
// are dropped, so later ones move up.
std::vector<std::string> string_elements(const nlohmann::json& object, const char* key) {
  std::vector<std::string> out;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return out;
  for (const auto& item : *found) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// A count written as a non-negative integer without fraction or exponent; else 0.
uint64_t count_of(const nlohmann::json& object) {
  const auto found = object.find("count");
  return found != object.end() && found->is_number_unsigned() ? found->get<uint64_t>() : 0;
}

std::string example_of(const nlohmann::json& object) {
  const auto found = object.find("example");
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string regex_of(const nlohmann::json& object) {
  const auto found = object.find("regex");
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A value that is not an object becomes an empty input instead of being left out. With neither
// example nor part keys it shares nothing with the others, so the whole merge then fails.
MergeInput read_merge_input(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  return {string_elements(value, "sigParts"), count_of(value), example_of(value), regex_of(value)};
}

// The regex is the one required field. A missing or non-numeric confidence counts as 1, and
// isMerged is set only by a JSON true.
std::optional<PatternResult> read_pattern_result(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto regex = value.find("regex");
  if (regex == value.end() || !regex->is_string()) return std::nullopt;
  PatternResult pattern;
  pattern.regex = regex->get<std::string>();
  pattern.example = example_of(value);
  pattern.count = count_of(value);
  const auto confidence = value.find("confidence");
  pattern.confidence = confidence != value.end() && confidence->is_number() ? confidence->get<float>() : 1.0f;
  pattern.sigParts = string_elements(value, "sigParts");
  const auto merged = value.find("isMerged");
  pattern.isMerged = merged != value.end() && merged->is_boolean() && merged->get<bool>();
  return pattern;
}

}  // namespace

Result<std::vector<PatternResult>> ra_discover_patterns(SessionRegistry& sessions, file_model::Session& files,
                                                        const std::string& session_id, const std::string& node_id,
                                                        std::optional<uint64_t> max_lines,
                                                        std::optional<uint64_t> min_cluster_size,
                                                        std::optional<uint64_t> max_clusters) {
  const uint64_t line_limit = max_lines.value_or(kDefaultMaxLines);
  const uint64_t min_size = min_cluster_size.value_or(kDefaultMinClusterSize);
  const uint64_t cluster_limit = max_clusters.value_or(kDefaultMaxClusters);

  std::string file_id;
  bool whole_file = false;
  {
    // The lock lasts for this block only, so the file id is copied out. The session may be gone
    // afterwards; node_row_texts therefore finds it again and reports its absence.
    QV_TRY_ASSIGN(auto lock, sessions.lock());
    auto* session = lock->get_session_mut(session_id);
    if (!session) return errorf("Session '{}' not found", session_id);
    file_id = session->file_id;
    // The whole file can be named by the fixed root id or by the id that this session's tree gives
    // its root.
    whole_file = node_id == model::ids::kRootId || node_id == session->tree.root_id;
  }
  PatternClusterer clusterer(line_limit);
  if (whole_file) {
    QV_TRY_STATUS(cluster_file_lines(files, file_id, clusterer, line_limit));
  } else {
    QV_TRY_ASSIGN(std::vector<std::string> texts, node_row_texts(sessions, session_id, node_id));
    // Here the limit counts analysed lines: empty or overlong rows are passed over and later rows
    // take their place.
    for (const std::string& text : texts) {
      if (!clusterer.wants_more()) break;
      clusterer.add_line(text);
    }
  }
  return clusterer.ranked(min_size, cluster_limit);
}

Result<PatternResult> ra_merge_patterns(const std::vector<nlohmann::json>& patterns) {
  std::vector<MergeInput> inputs;
  inputs.reserve(patterns.size());
  for (const auto& value : patterns) inputs.push_back(read_merge_input(value));
  auto merged = merge_patterns(inputs);
  // Fewer than two patterns also give no merge, so a selection of one gets this same message.
  if (!merged) {
    return error(
        "The selected patterns share no common structure in their example lines \u2014 try selecting patterns "
        "whose example lines start with the same tokens (e.g. same keyword, identifier, or punctuation sequence)");
  }
  return std::move(*merged);
}

// Order matters because only neighbours are merged. Leaving out an unreadable element makes the
// patterns on either side of it neighbours.
std::vector<PatternResult> ra_auto_merge_patterns(const std::vector<nlohmann::json>& patterns) {
  std::vector<PatternResult> read;
  read.reserve(patterns.size());
  for (const auto& value : patterns) {
    if (auto pattern = read_pattern_result(value)) read.push_back(std::move(*pattern));
  }
  return auto_merge_patterns(std::move(read));
}

}  // namespace qv::regex_analysis::discovery
