#pragma once
// The template document of a report (the rich-text editor's JSON state, or HTML for older
// templates) as an HTML fragment. Report tokens in the text pass through unchanged.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace qv::reports::hgt_lexical_html {

std::string template_doc_to_html(std::string_view doc);
void top_level_node_to_html(const nlohmann::json& node, std::string& out);
void inline_node_to_html(const nlohmann::json& node, std::string& out);
void list_to_html(const nlohmann::json& node, std::string& out);
// The style attribute (with its leading space) of a paragraph, heading or quote.
std::string block_style_attr(const nlohmann::json& node);

}  // namespace qv::reports::hgt_lexical_html
