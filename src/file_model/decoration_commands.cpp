/*
 * Serves line decorations to the display and colours stored search hits. Each command looks the
 * source up by file id and does its work inside the callback, where the source is available.
 * Reading turns decorated lines into JSON; highlighting writes decorations into the source from
 * the hits it already stores, so a search has to come first for there to be anything to colour.
 */
#include "file_model/decoration_commands.h"

#include "file_model/source_access.h"
#include "text/utf16.h"

#include <nlohmann/json.hpp>

namespace qv::file_commands {
namespace {

using file_model::TextBuffer;

// Ranges are held as byte offsets and sent as UTF-16 offsets. In "é=1" the digit is at bytes 3 to
// 4, since "é" takes two bytes, and goes out as 2 to 3.
nlohmann::ordered_json line_json(const line_meta::LineWithMeta& line) {
  nlohmann::ordered_json decorations = nlohmann::ordered_json::array();
  for (const line_meta::LineDecorationRange& range : line.decorations) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["start"] = qv::text::utf16_offset_of_byte(line.text, range.start);
    entry["end"] = qv::text::utf16_offset_of_byte(line.text, range.end);
    // An absent colour leaves its key out rather than sending null.
    if (range.fgColor) entry["fgColor"] = *range.fgColor;
    if (range.bgColor) entry["bgColor"] = *range.bgColor;
    entry["underline"] = range.underline;
    decorations.push_back(std::move(entry));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["lineNumber"] = line.lineNumber.value;
  out["text"] = line.text;
  out["decorations"] = std::move(decorations);
  return out;
}

}  // namespace

qv::Result<nlohmann::ordered_json> get_lines_with_meta(const file_model::SessionHandle& registry,
                                                       const std::string& file_id, std::uint64_t start,
                                                       std::uint64_t end) {
  return with_open_source(
      registry, file_id, NotFoundText::not_in_session, [&](TextBuffer& source) -> qv::Result<nlohmann::ordered_json> {
        QV_TRY_ASSIGN(const auto lines, source.get_lines_with_meta(LineNumber(start), LineNumber(end)));
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& line : lines) out.push_back(line_json(line));
        return out;
      });
}

qv::Status clear_line_meta(const file_model::SessionHandle& registry, const std::string& file_id) {
  return with_open_source(registry, file_id, NotFoundText::file_not_found, [](TextBuffer& source) -> qv::Status {
    source.clear_line_meta();
    return qv::success();
  });
}

qv::Result<nlohmann::ordered_json> apply_actions(const file_model::SessionHandle& registry, const std::string& file_id,
                                                 const actions::ActionTree& action_tree) {
  return with_open_source(
      registry, file_id, NotFoundText::file_not_found, [&](TextBuffer& source) -> qv::Result<nlohmann::ordered_json> {
        // The hits are evaluated where they are stored and the result is turned into JSON before
        // the callback ends.
        return line_metadata::to_json(actions::ActionTree::apply_to_matches(action_tree, source.get_search_results()));
      });
}

qv::Result<std::uint64_t> highlight_search_results(const file_model::SessionHandle& registry,
                                                   const std::string& file_id, const std::string& bg_color) {
  return with_open_source(
      registry, file_id, NotFoundText::file_not_found, [&](TextBuffer& source) -> qv::Result<std::uint64_t> {
        // Clearing first removes decorations from lines without a hit, which the loop below would
        // not reach.
        source.clear_line_meta();
        // This refers to the source's own list, so it must not be used outside the callback.
        const std::vector<search::SearchMatch>& hits = source.get_search_results();
        for (const search::SearchMatch& hit : hits) {
          source.set_line_meta(hit.lineNumber,
                               {line_meta::Decorate{hit.matchStart, hit.matchEnd, std::nullopt, bg_color, false}});
        }
        // Counts hits, not coloured lines: two hits on one line add 2 although one span remains.
        return static_cast<std::uint64_t>(hits.size());
      });
}

}  // namespace qv::file_commands
