#include "regex_analysis/model/records.h"

namespace qv::regex_analysis::model {

// Defaulted here rather than in the header: the two records hold each other, and comparing them
// inline makes every including file instantiate the whole recursion.
bool ActionParams::operator==(const ActionParams&) const = default;
bool MappingAction::operator==(const MappingAction&) const = default;

}  // namespace qv::regex_analysis::model
