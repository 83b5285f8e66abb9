#pragma once
// The transformation kinds: one table from which the enumeration, the saved names and their
// count are derived.
//
// Adding a kind:
//   1. Add one line `X(EnumName, "savedName")` to QV_TRANSFORMATION_KINDS, at the end: saved
//      sessions and the page name kinds by their saved name, and the enumeration's order is the
//      table's.
//   2. Build. Every switch over the kinds lists each one and has no `default:`, so the compiler
//      names each place that must handle the new kind: the value step (transformation_apply.cpp, and
//      transformation_numeric.cpp for number kinds), the sequence runner (mapping_sequence.cpp) and the
//      variable analysis (variable_refs.cpp).
//   3. Add its parameters to ActionParams (records.h) when it needs new ones, and its cases to
//      the engine's tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::regex_analysis::model {

#define QV_TRANSFORMATION_KINDS(X)      \
  X(ForegroundColor, "foregroundColor") \
  X(BackgroundColor, "backgroundColor") \
  X(Prefix, "prefix")                   \
  X(Postfix, "postfix")                 \
  X(Replace, "replace")                 \
  X(Insert, "insert")                   \
  X(SubStr, "subStr")                   \
  X(ToUpper, "toUpper")                 \
  X(ToLower, "toLower")                 \
  X(Trim, "trim")                       \
  X(PadLeft, "padLeft")                 \
  X(PadRight, "padRight")               \
  X(Split, "split")                     \
  X(Lookup, "lookup")                   \
  X(Dec2Hex, "dec2Hex")                 \
  X(Dec2Bin, "dec2Bin")                 \
  X(Hex2Dec, "hex2Dec")                 \
  X(Hex2Bin, "hex2Bin")                 \
  X(Bin2Dec, "bin2Dec")                 \
  X(Bin2Hex, "bin2Hex")                 \
  X(Oct2Dec, "oct2Dec")                 \
  X(Dec2Oct, "dec2Oct")                 \
  X(HexToFloat, "hexToFloat")           \
  X(FloatToHex, "floatToHex")           \
  X(LeftShift, "leftShift")             \
  X(RightShift, "rightShift")           \
  X(BitwiseAnd, "bitwiseAnd")           \
  X(BitwiseOr, "bitwiseOr")             \
  X(BitwiseXor, "bitwiseXor")           \
  X(BitwiseNot, "bitwiseNot")           \
  X(BitField, "bitField")               \
  X(SignExtend, "signExtend")           \
  X(Popcount, "popcount")               \
  X(SwapEndian, "swapEndian")           \
  X(Abs, "abs")                         \
  X(NumberFormat, "numberFormat")       \
  X(MathEquation, "mathEquation")       \
  X(TimeDelta, "timeDelta")             \
  X(RunningSum, "runningSum")           \
  X(RunningMin, "runningMin")           \
  X(RunningMax, "runningMax")           \
  X(CyclesToTime, "cyclesToTime")       \
  X(Crc, "crc")                         \
  X(Parity, "parity")                   \
  X(MathExpr, "mathExpr")               \
  X(CompareSelect, "compareSelect")     \
  X(AssignLocalVar, "assignLocalVar")   \
  X(AssignGlobalVar, "assignGlobalVar") \
  X(Duplicate, "duplicate")             \
  X(SplitCapture, "splitCapture")       \
  X(ResetToMatch, "resetToMatch")       \
  X(Macro, "macro")                     \
  X(Conditional, "conditional")

// One transformation of captures (what each computes is the engine's).
enum class ActionType : uint8_t {
#define QV_KIND_ENUMERATOR(kind, saved_name) kind,
  QV_TRANSFORMATION_KINDS(QV_KIND_ENUMERATOR)
#undef QV_KIND_ENUMERATOR
};

// The saved name of each kind, by enumeration value.
inline constexpr std::array kTransformationKindNames = {
#define QV_KIND_NAME(kind, saved_name) std::string_view(saved_name),
    QV_TRANSFORMATION_KINDS(QV_KIND_NAME)
#undef QV_KIND_NAME
};

inline constexpr std::size_t kTransformationKindCount = kTransformationKindNames.size();

}  // namespace qv::regex_analysis::model
