#pragma once
// The transformation kinds: one table from which the enumeration, the saved names, the families
// and their count are derived.
//
// Adding a kind:
//   1. Add one line `X(EnumName, "savedName", Family)` to QV_TRANSFORMATION_KINDS, at the end:
//      saved sessions and the page name kinds by their saved name, and the enumeration's order is
//      the table's. The family says where the kind is carried out (see Family below).
//   2. Give it its case in its family's switch: transformation_apply.cpp (text kinds),
//      transformation_numeric.cpp (number kinds) or mapping_sequence.cpp (aggregates and
//      expressions); the engine's tests run every kind of the value families and name one that is
//      missing. A new family is named by the compiler: every switch over the families lists each
//      one and has no `default:` (transformation_apply.cpp, mapping_sequence.cpp, variable_refs.cpp).
//   3. Add its parameters to ActionParams (records.h) when it needs new ones, and its cases to
//      the engine's tests.
//   4. Agents: its row of parameters in mcp/tools/action_params.cpp (a test names a kind that agents
//      may create and that has no row), and its name in parse_action_type's list there and in the
//      add_transformation entry of the catalogue (mcp/catalogue/transformations.cpp).
//   5. The page: its label, menu category, form fields and help in
//      ui/src/analysis/actions/actionKinds.js.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::regex_analysis::model {

#define QV_TRANSFORMATION_KINDS(X)                \
  X(ForegroundColor, "foregroundColor", Colour)   \
  X(BackgroundColor, "backgroundColor", Colour)   \
  X(Prefix, "prefix", Text)                       \
  X(Postfix, "postfix", Text)                     \
  X(Replace, "replace", Text)                     \
  X(Insert, "insert", Text)                       \
  X(SubStr, "subStr", Text)                       \
  X(ToUpper, "toUpper", Text)                     \
  X(ToLower, "toLower", Text)                     \
  X(Trim, "trim", Text)                           \
  X(PadLeft, "padLeft", Text)                     \
  X(PadRight, "padRight", Text)                   \
  X(Split, "split", Text)                         \
  X(Lookup, "lookup", Text)                       \
  X(Dec2Hex, "dec2Hex", Number)                   \
  X(Dec2Bin, "dec2Bin", Number)                   \
  X(Hex2Dec, "hex2Dec", Number)                   \
  X(Hex2Bin, "hex2Bin", Number)                   \
  X(Bin2Dec, "bin2Dec", Number)                   \
  X(Bin2Hex, "bin2Hex", Number)                   \
  X(Oct2Dec, "oct2Dec", Number)                   \
  X(Dec2Oct, "dec2Oct", Number)                   \
  X(HexToFloat, "hexToFloat", Number)             \
  X(FloatToHex, "floatToHex", Number)             \
  X(LeftShift, "leftShift", Number)               \
  X(RightShift, "rightShift", Number)             \
  X(BitwiseAnd, "bitwiseAnd", Number)             \
  X(BitwiseOr, "bitwiseOr", Number)               \
  X(BitwiseXor, "bitwiseXor", Number)             \
  X(BitwiseNot, "bitwiseNot", Number)             \
  X(BitField, "bitField", Number)                 \
  X(SignExtend, "signExtend", Number)             \
  X(Popcount, "popcount", Number)                 \
  X(SwapEndian, "swapEndian", Number)             \
  X(Abs, "abs", Number)                           \
  X(NumberFormat, "numberFormat", Number)         \
  X(MathEquation, "mathEquation", Number)         \
  X(TimeDelta, "timeDelta", Aggregate)            \
  X(RunningSum, "runningSum", Aggregate)          \
  X(RunningMin, "runningMin", Aggregate)          \
  X(RunningMax, "runningMax", Aggregate)          \
  X(CyclesToTime, "cyclesToTime", Text)           \
  X(Crc, "crc", Text)                             \
  X(Parity, "parity", Text)                       \
  X(MathExpr, "mathExpr", Expression)             \
  X(CompareSelect, "compareSelect", Expression)   \
  X(AssignLocalVar, "assignLocalVar", Variable)   \
  X(AssignGlobalVar, "assignGlobalVar", Variable) \
  X(Duplicate, "duplicate", Slots)                \
  X(SplitCapture, "splitCapture", Slots)          \
  X(ResetToMatch, "resetToMatch", Text)           \
  X(Macro, "macro", Macro)                        \
  X(Conditional, "conditional", Conditional)

// Where a kind is carried out: the places that treat kinds alike switch on the family.
enum class Family : uint8_t {
  Colour,       // decorates the capture's span (the value step)
  Text,         // a new text from the capture's value alone (the value step)
  Number,       // a new text from the value read as a number (the value step's numeric part)
  Aggregate,    // a running value kept across rows (the sequence runner)
  Expression,   // computed from the row's slots and variables (the sequence runner)
  Variable,     // stores the value in a variable (the sequence runner)
  Slots,        // makes the row's sub-slots before the lists run
  Macro,        // runs a macro's list in its place
  Conditional,  // runs one of two nested lists
};

// One transformation of captures (what each computes is the engine's).
enum class ActionType : uint8_t {
#define QV_KIND_ENUMERATOR(kind, saved_name, family) kind,
  QV_TRANSFORMATION_KINDS(QV_KIND_ENUMERATOR)
#undef QV_KIND_ENUMERATOR
};

// The saved name of each kind, by enumeration value.
inline constexpr std::array kTransformationKindNames = {
#define QV_KIND_NAME(kind, saved_name, family) std::string_view(saved_name),
    QV_TRANSFORMATION_KINDS(QV_KIND_NAME)
#undef QV_KIND_NAME
};

inline constexpr std::size_t kTransformationKindCount = kTransformationKindNames.size();

// The family of each kind, by enumeration value.
inline constexpr std::array kTransformationKindFamilies = {
#define QV_KIND_FAMILY(kind, saved_name, family) Family::family,
    QV_TRANSFORMATION_KINDS(QV_KIND_FAMILY)
#undef QV_KIND_FAMILY
};

constexpr Family family_of(ActionType type) { return kTransformationKindFamilies[static_cast<std::size_t>(type)]; }

}  // namespace qv::regex_analysis::model
