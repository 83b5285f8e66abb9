#pragma once
// A node's extra replacement templates: each row becomes one row per template that applies to
// it (every template for rows without scoped captures, else the template of the row's scope
// letter), with the template's captures filled in.
#include "regex_analysis/model/result_line.h"

#include <span>
#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// `templates` is the node's replace pattern followed by its extra templates. A template holding
// "$$empty$$" gives a row with an empty display text; one whose text comes out blank gives none;
// an empty template repeats the row's display text.
std::vector<model::ResultLine> apply_extra_templates(std::span<const model::ResultLine> rows,
                                                     const std::vector<std::string>& templates);

}  // namespace qv::regex_analysis::executor
