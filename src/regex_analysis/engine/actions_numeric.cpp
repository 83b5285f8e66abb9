// The numeric, base and bit kinds of apply_action.
#include "regex_analysis/engine/actions_kinds.h"

namespace qv::regex_analysis::actions::kinds {

NewValue numeric(model::ActionType, const ActionParams&, std::string_view) { return std::nullopt; }

}  // namespace qv::regex_analysis::actions::kinds
