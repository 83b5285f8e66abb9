// Entries 19 to 23: the transformation actions of a search node. The description of
// add_transformation is the agents' manual of every action type.
#include "mcp/catalogue/catalogue_entry.h"

namespace qv::mcp::catalogue {
namespace {

// Supplies the tool entries for a node's ordered list of value-changing actions, with the long
// manual for adding one held apart in this constant so that the entry table stays readable. An
// agent adds an action, lists the actions to learn their action_id values, then moves, edits or
// removes one by that id. The manual is one compile-time string with static storage, so a view of
// it stays valid for the whole program. Adjacent literals join with nothing between them, so each
// piece needs its own trailing space or \n. Here \n becomes a real line break, while \\n reaches
// the agent as a backslash and an n.
constexpr std::string_view kAddTransformation =
    "Add a transformation action to a search node.\n\n"
    "CRITICAL: capture_ref must be a capture group name from the search pattern (e.g. '$addr' for a group "
    "(?P<addr>...)) or a positional index ('$1', '$2'). It must NOT be a display name you invented for the "
    "replacement string (e.g. '$addr_hex', '$len_bytes'). A wrong name silently no-ops the transform: the value "
    "passes through unchanged, with no error message. To verify the available capture group names call get_tree "
    "and look at the node's searchPattern. For the duplicate action itself, capture_ref must be the numeric group "
    "string (e.g. \"4\"), not \"$4\" and not a name.\n\n"
    "ORDER IS CRITICAL: actions execute sequentially; the output of each step becomes the input of the next. "
    "Example on the value 255: dec2Hex → '0xFF' not yet; then prefix '0x' → '0xFF'; then toUpper → '0XFF' (the "
    "'0x' prefix is also uppercased). Plan the sequence, use list_transformations to see the current order, "
    "move_transformation to reorder, and remove_transformation to delete wrong actions before adding corrected "
    "ones.\n\n"
    "DUPLICATE WORKFLOW: to transform a copy of capture $N without modifying the capture itself: (1) add the action "
    "duplicate with capture_ref \"N\" (no params needed); (2) this creates the sub-slot N.1 (a second duplicate "
    "gives N.2, and so on); (3) target the following transforms at capture_ref \"N.1\" to transform only the copy; "
    "(4) reference the copy in the replacement as $N.1. Example: duplicate $4, then add bin2Hex on capture_ref "
    "\"4.1\", then use $4.1 in the replacement.\n\n"
    "COLOR actions (highlight): foregroundColor→{color}, backgroundColor→{color}, color is \"#rrggbb\".\n"
    "STRING actions: replace→{find, replace} (find is literal or regex; replace supports $1, $2, $name backrefs); "
    "prefix→{text} prepends and postfix→{text} appends the text; insert→{text, everyNth, direction} inserts the "
    "text every N characters, direction \"Left\" or \"Right\" (e.g. ',' every 3 from Right = thousands separator); "
    "trim→{text, direction} strips characters, direction \"Both\", \"Left\" or \"Right\", an empty text means "
    "whitespace; subStr→{start, length, direction} extracts a substring, direction \"Left\" or \"Right\" says which "
    "end to count from; padLeft→{amount, text} and padRight→{amount, text} pad to the width amount with the pad "
    "character text (a space by default); split→{delimiter, fieldIndex} extracts the Nth field (0-based; negative "
    "counts from the end) of a delimited string; toUpper and toLower; resetToMatch resets the value to the text as "
    "it was matched.\n"
    "BASE CONVERSION (simple name-implies-direction): hex2Dec→{bitWidth?} and bin2Dec→{bitWidth?} (input is always "
    "hex or binary, output always decimal); dec2Hex, dec2Bin, hex2Bin, bin2Hex, oct2Dec, dec2Oct→{bitWidth?} are "
    "straightforward, the name implies the direction; hexToFloat→{bitWidth: 32 or 64} and floatToHex→{bitWidth: "
    "32 or 64} (IEEE 754).\n"
    "BITWISE (all support inputBase/outputBase — CRITICAL FOR HEX DATA): leftShift→{amount, inputBase, outputBase} "
    "and rightShift→{amount, inputBase, outputBase}, each base \"hex\", \"decimal\" or \"binary\"; "
    "bitwiseAnd→{mask, inputBase, outputBase}, bitwiseOr→{mask, inputBase, outputBase} and bitwiseXor→{mask, "
    "inputBase, outputBase}, the mask accepts \"&hFF\" (hex), \"&b11111111\" (binary) or a plain decimal integer, "
    "and bitwiseXor is useful for bit-toggling, difference detection and CRC-style operations; "
    "bitwiseNot→{inputBase, outputBase}, the width is inferred from the input length or from the bitWidth param; "
    "bitSelect→{start, length, inputBase, outputBase} (also accepted as bitField) extracts a contiguous field from "
    "a register value, start is the least-significant bit index (0-based, the low bit) and length the number of "
    "bits to extract, e.g. bits 24..28 of a 32-bit DW: action_type='bitSelect', params={start:24, length:5, "
    "inputBase:'hex', outputBase:'decimal'}; popcount→{inputBase}, the output is always the decimal count of set "
    "bits; signExtend→{bitWidth, inputBase, outputBase}, bitWidth is the source bits; swapEndian→{amount, "
    "inputBase, outputBase}, amount is the word width in bytes (2, 4 or 8, default 4), it defaults to decimal input "
    "and output, so for hex addresses ALWAYS pass inputBase \"hex\" and outputBase \"hex\", otherwise the "
    "8-character hex is parsed as a decimal integer, byte-swapped and rendered as decimal, e.g. swapEndian on "
    "'12345678', amount=4, inputBase:'hex', outputBase:'hex' → '78563412'. All BITWISE actions take inputBase and "
    "outputBase and default to decimal when these are not given; for hex protocol data (PCIe addresses, bus "
    "payloads) ALWAYS pass inputBase \"hex\" and outputBase \"hex\" to keep the hex representation rather than "
    "converting to and from decimal implicitly. Precision: hex or binary input and output have unlimited width "
    "(BigInt), so any bus size works; decimal input and output are limited to the 128-bit signed range; always "
    "use hex or binary for bus-width values.\n"
    "NUMERIC / MATH: abs (absolute value); numberFormat→{format}; mathExpr→{expression, bigIntMode, captureBases, "
    "outputBase, decimalPlaces} has two modes. f64 mode, the default (bigIntMode omitted or false), evaluates with "
    "the muParser floating-point expression engine in 64-bit floating point internally: exact for integers up to "
    "2^53, supports trig, log, floor, ceil, round, PI, E and TAU; operators + - * / % ^ (power) == != < > <= >=. "
    "BigInt mode (bigIntMode true) is a custom BigInt evaluator with unlimited precision for hex and binary input "
    "and output; operators + - * / % ** (power) & | ^ << >> (no trig, no float); functions abs(x) sqrt(x) "
    "pow(a,n) min(a,b) max(a,b) gcd(a,b) not(x,bits) log2(x); literals 42, 0xFF, 0b1010. Capture bases in BigInt "
    "mode: captureBases='1=hex;addr=decimal;a.1=binary' declares the input base of each $ref; references not "
    "listed fall back to inputBase, whose default is 'decimal'; without it hex captures like '0xDEADBEEF' are "
    "parsed as decimal 0. outputBase is 'decimal' (the default), 'hex' or 'binary', and in f64 mode also 'float' "
    "or 'scientific'. BigInt example, a bus XOR check: bigIntMode=true, captureBases='addr=hex;mask=hex', "
    "expression='$addr ^ $mask', outputBase='hex'. Operators: + - * / ^ (power) % (modulo); unary: abs sqrt floor "
    "ceil round sign sin cos tan asin acos atan exp ln log2 log10; binary: min(a,b) max(a,b) atan2(y,x); "
    "constants: PI E TAU. NOT supported: the bitwise operators << >> & | ~ (use the leftShift, rightShift and "
    "bitwiseAnd actions instead), pow() with a variable (use a^b instead), if/else, loops, strings. Cross-capture "
    "references: a mathExpr can reference any sibling capture group of the same node, not only the capture the "
    "action is attached to: $1 $2 $3 are positional capture groups (0-based: $0 is the full match, $1 the first "
    "group); $1.1 $2.1 are the duplicate slot of a positional group (created by a duplicate action); $a.1 $b.name "
    "are scoped positional or named references for multi-expression nodes. Examples: on capture $4 (len_dw) the "
    "expression $4*4 gives a byte count from a DW count; on capture $5 (result) the expression $2+$3 computes the "
    "sum of captures 2 and 3; on capture $6 the expression ($1-$2)*1000/$3 cross-multiplies three captures. $X "
    "inside an action on capture X reads the pre-action value: X's value before the earlier actions of the same "
    "list ran. To use a previously transformed intermediate value of the same capture, add a duplicate first (a "
    "separate duplicate+compareSelect step) and reference the duplicate slot $X.1.\n"
    "NUMERIC EXTRAS: abs→{inputBase, outputBase}; numberFormat→{decimalPlaces, thousands} formats a numeric "
    "capture value: decimalPlaces is an INTEGER, not a format string, 3 shows three decimal places, -1 (the "
    "default) is auto: integers show no decimals, floats show as they are; thousands true adds thousands "
    "separators (e.g. 1,234,567); a format string like '0.000' will be ignored, use decimalPlaces=3 instead; "
    "cyclesToTime→{freqMHz, unit} converts a cycle count to wall-clock time, unit one of \"ps\", \"ns\", \"us\", "
    "\"ms\" or \"s\".\n"
    "AGGREGATION (all support stateKey,inputBase,outputBase): timeDelta→{stateKey, absMode} is the difference from "
    "the previous row, absMode true gives the absolute value; runningSum→{stateKey}, runningMin→{stateKey} and "
    "runningMax→{stateKey} give the cumulative sum, minimum or maximum across all result rows.\n"
    "AGGREGATION ISOLATION PATTERN — CRITICAL: each aggregation transform MUTATES the capture it targets. "
    "timeDelta, runningSum and runningMin on the same capture group chain: timeDelta changes the value, runningSum "
    "then sees the delta and runningMin the running sum; the last transform wins in the display. To track several "
    "aggregations of one source field independently use duplicate slots: step 1 add duplicate(copies=3) to capture "
    "$ts, which creates $ts.1, $ts.2 and $ts.3, all equal to $ts; steps 2 to 4 add timeDelta to capture_ref 'ts.1' "
    "with stateKey 'td', runningSum to 'ts.2' with stateKey 'rs' and runningMin to 'ts.3' with stateKey 'rm'; the "
    "replacement references $ts.1, $ts.2 and $ts.3. stateKey is a unique string per stream and MUST differ for "
    "each aggregation, to prevent cross-contamination.\n"
    "ERROR CHECKING: parity→{parityType, inputFormat}, parityType \"even\" or \"odd\", inputFormat \"hex\", "
    "\"ascii\", \"binary\" or \"decimal\".\n"
    "VARIABLES & MACROS: assignLocalVar→{varName} assigns the local variable written %l:name%; "
    "assignGlobalVar→{varName} assigns the global variable written %g:name%; macro→{macroName} executes a saved "
    "action macro by name.\n"
    "LOOKUP (multi-value mapping — USE THIS instead of chained compareSelects): lookup→{table, fallback, "
    "literalFallback}; table is a multi-line string with one 'key=value' entry per line, keys matched exactly "
    "after trim; fallback is 'passthrough' (keep the value unchanged; the default), 'empty' (set to '') or "
    "'literal' (use the literalFallback text). Example: action_type='lookup', capture_ref='$ty', params={table: "
    "'0=MRd32\n2=MRd64\n4=MWr32\n6=MWr64', fallback: 'passthrough'} Maps hex nibble to TLP type label in ONE action "
    "— far simpler than 4 chained compareSelects.\n"
    "CONTROL: duplicate creates the sub-slots $N.1, $N.2, … as plain copies of the source value (no params needed; "
    "copies sets how many). Duplicates need not be referenced in the replacement string: the transformed copy $N.1 "
    "is inserted into the rendered output automatically, immediately after $N, so the replacement references only "
    "$N and $N.1, $N.2 and so on appear inline. Placing $N.1 in the replacement in place of $N shows only $N.1; "
    "placing both $N and $N.1 shows the duplicate twice in addition to the source value. The copies are placed "
    "back to back with no separation; add a separate prefix transformation on $N.1 to insert a separator. Value "
    "operations (e.g. bin2Hex) run on $N.1 first and the prefix separator is added after them, so that the prefix "
    "is not processed by the value operations: duplicate $N, then value transforms on $N.1, then the prefix "
    "separator on $N.1. compareSelect→{operator, value, trueOutput, falseOutput}. conditional→{conditionMode, "
    "conditionOperator, conditionValue, conditionValueSource, conditionNumericFormat, conditionElseEnabled, "
    "trueActions, falseActions} runs trueActions, a nested action list in which each action needs its own id, "
    "captureGroup, actionType and params, when the condition holds, and falseActions when it does not and "
    "conditionElseEnabled is true. conditionMode is 'string' (== !=), 'numeric' (== != < > <= >=, after parsing "
    "both sides in conditionNumericFormat: decimal, hex, binary or double), 'regex' (conditionValue is the "
    "pattern) or 'math': a mathExpr-style expression given in params.text, with the same $N, $name and %var% "
    "references, bigIntMode, captureBases and outputBase as mathExpr, is evaluated and its numeric result "
    "compared by conditionOperator against conditionValue, which is read in outputBase (with hex output write the "
    "compare value in hex). The action's own capture is not implicit: reference it in the expression as $N. "
    "Example, branching on 8-byte alignment: captureGroup=2, params={conditionMode:'math', text:'$2 % 8', "
    "conditionOperator:'==', conditionValue:'0', trueActions:[{id:'t1', captureGroup:2, actionType:'prefix', "
    "params:{text:'ALIGNED '}}]}.\n\n"
    "MULTI-VALUE MAPPING — PREFER lookup OVER CHAINED compareSelect: to map a field to one of several labels (e.g. "
    "the hex nibble 0→MRd32, 2→MRd64, 4→MWr32, 6→MWr64) use a single lookup instead of several compareSelects, "
    "with params {table: 'key1=label1\\nkey2=label2\\n...', fallback: 'passthrough'}, e.g. {table: "
    "'0=MRd32\\n2=MRd64\\n4=MWr32\\n6=MWr64', fallback: 'passthrough'}: faster, simpler and free of chaining "
    "issues.\n"
    "compareSelect IS useful for a single binary condition (two outcomes). When you chain compareSelects for "
    "different conditions on the same field, set each falseOutput to '' (empty): an empty falseOutput is a "
    "pass-through that keeps the current value, so only the matching compareSelect overwrites the value, e.g. "
    "[if==0→'MRd32' else=''], [if==2→'MRd64' else=''], [if==4→'MWr32' else=''], [if==6→'MWr64' else=''].\n"
    "DUPLICATE SLOT REFS: to transform a duplicate slot of a named capture ALWAYS use the positional base index: "
    "resolve $dw3→group 6, so the duplicate slot is '6.1' NOT 'dw3.1'. list_transformations, or the tool response "
    "of add_transformation, shows the resolved position.";

}  // namespace

// Returns the five entries in a new vector, with add_transformation taking its description from
// the constant above and the others holding theirs inline. Action names and parameter keys appear
// both in that manual and in the schema below, with nothing in the code tying the two together, so
// a renamed key has to be changed in both. Order is part of what these tools describe: for the
// value ff, toUpper and then prefix '0x' gives 0xFF, while the prefix first and then toUpper gives
// 0XFF. That is why move_transformation works on positions, with up meaning a lower index and an
// earlier run.
std::vector<Entry> transformation_entries() {
  // The params object is left out of the required list because some actions, such as toUpper and
  // duplicate, work without any. Its keys are the union of what different actions use, so the
  // schema cannot tell which belong to a given action_type; that is left to the descriptions. The
  // schemas do not set additionalProperties to false, so under JSON Schema rules an unlisted key
  // still validates, including in the shorter params list of edit_transformation. In the raw table
  // example, \\n is a JSON escape that decodes to a backslash and an n; a single \n there would
  // decode to a real line break.
  return {
      {"add_transformation", kAddTransformation,
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "action_type":{"type":"string","description":"One of: foregroundColor backgroundColor replace toUpper toLower trim prefix postfix insert subStr padLeft padRight split resetToMatch dec2Hex hex2Dec dec2Bin bin2Dec hex2Bin bin2Hex oct2Dec dec2Oct hexToFloat floatToHex leftShift rightShift bitwiseAnd bitwiseOr bitwiseXor bitwiseNot bitSelect signExtend popcount swapEndian abs numberFormat mathExpr timeDelta runningSum runningMin runningMax cyclesToTime parity assignLocalVar assignGlobalVar macro duplicate compareSelect lookup (bitField is also accepted as an alias for bitSelect)"},
           "capture_ref":{"type":"string","description":"Which capture group to transform. MUST be a capture group name from the search pattern or a positional index, NOT a display name from the replacement string. Correct: '$addr' (named group (?P<addr>...) in the pattern), '$1' (first group), '4.1' (duplicate slot of group 4). Wrong: '$addr_hex', '$len_bytes' (replacement display names, not capture groups). With a wrong name the transform silently no-ops. Use list_transformations or get_tree to verify the capture groups that actually exist."},
           "params":{"type":"object","description":"Action-specific params — see description for each type","properties":{
               "color":{"type":"string","description":"CSS hex color e.g. '#ff4444' (foreground/backgroundColor)"},
               "find":{"type":"string","description":"Search string or regex (replace); supports $1,$2,$name backrefs in replace field"},
               "replace":{"type":"string","description":"Replacement string (replace); supports $1,$2,$name capture backrefs"},
               "text":{"type":"string","description":"Text for prefix/postfix/trim/insert/split-delimiter/mathEquation/macro-name"},
               "mask":{"type":"string","description":"Mask for bitwiseAnd/bitwiseOr: string with &h hex prefix (e.g. '&hFF') or decimal integer"},
               "delimiter":{"type":"string","description":"For split: field separator string (empty = any whitespace)"},
               "expression":{"type":"string","description":"Math expression for mathExpr (muParser floating-point engine). Cross-capture refs: $1 $2 $1.1 $a.1 $b.name"},
               "stateKey":{"type":"string","description":"For timeDelta/runningSum/Min/Max: unique key per stream. MUST differ for each aggregation transform. IMPORTANT: each aggregation must also target its own isolated capture slot (duplicate creates $N.1, $N.2, …), since two aggregations on the same capture chain: the second sees the first's output, not the source value."},
               "freqMHz":{"type":"string","description":"For cyclesToTime: clock frequency in MHz (e.g. 1000 for 1 GHz, 400 for 400 MHz)"},
               "unit":{"type":"string","description":"For cyclesToTime: output unit — 'ps', 'ns', 'us', 'ms', or 's'"},
               "parityType":{"type":"string","description":"For parity: 'even' or 'odd'"},
               "inputFormat":{"type":"string","description":"For parity: input encoding — 'hex', 'ascii', 'binary', or 'decimal'"},
               "varName":{"type":"string","description":"For assignLocalVar/assignGlobalVar: variable name (%l:name% / %g:name%). For macro: macro name."},
               "macroName":{"type":"string","description":"For macro: the saved action macro name to execute"},
               "format":{"type":"string","description":"Format string for numberFormat or lookup fallback mode"},
               "table":{"type":"string","description":"Lookup table: multi-line 'key=value' string. Example: '0=MRd32\\n2=MRd64\\n4=MWr32\\n6=MWr64'"},
               "fallback":{"type":"string","description":"For lookup: 'passthrough' (default), 'empty', or 'literal' when key is not found"},
               "literalFallback":{"type":"string","description":"For lookup: literal text to use when fallback='literal'"},
               "inputBase":{"type":"string","description":"Parse input as: 'hex', 'decimal', or 'binary'. DEFAULTS TO DECIMAL — for hex protocol data ALWAYS specify 'hex'"},
               "outputBase":{"type":"string","description":"Render result as: 'hex', 'decimal', 'binary', 'float', or 'scientific'. DEFAULTS TO DECIMAL"},
               "captureBases":{"type":"string","description":"For mathExpr BigInt mode: per-capture base declarations 'ref=base;ref=base'. E.g. '1=hex;addr=hex;a.1=binary'. Refs not listed use inputBase fallback."},
               "operator":{"type":"string","description":"compareSelect comparison: ==, !=, <, <=, >, >="},
               "value":{"type":"string","description":"compareSelect RHS literal value to compare against"},
               "trueOutput":{"type":"string","description":"compareSelect: value to set when condition is TRUE"},
               "falseOutput":{"type":"string","description":"compareSelect: value when condition is FALSE. Empty string = PASS-THROUGH (keep current value, enables chaining)"},
               "lhsCaptureRef":{"type":"string","description":"compareSelect CROSS-CAPTURE: read THIS capture as LHS instead of the action's own capture. E.g. lhsCaptureRef='$dr' reads capture dr to gate what gets written to the action's capture."},
               "amount":{"type":"integer","description":"Shift bits (leftShift/rightShift), pad width (padLeft/padRight), or copies (duplicate, default 1)"},
               "start":{"type":"integer","description":"Start offset in chars (subStr) or lo bit index (bitField)"},
               "length":{"type":"integer","description":"Length in chars (subStr) or bit count (bitField)"},
               "bitWidth":{"type":"integer","description":"Bit width for base-conversion/shift/sign-extend (e.g. 32, 64)"},
               "wordWidth":{"type":"integer","description":"swapEndian word width in bytes: 2 (16-bit), 4 (32-bit, default), 8 (64-bit)"},
               "everyNth":{"type":"integer","description":"For insert: insert text every N characters counting from 'direction' end"},
               "fieldIndex":{"type":"integer","description":"For split: 0-based field index; negative counts from end (-1 = last)"},
               "decimalPlaces":{"type":"integer","description":"For numberFormat/mathExpr: INTEGER number of decimal places to show. 3 = three decimal places; -1 (default) = auto. Do NOT pass a format string like '0.000'; use decimalPlaces=3 instead."},
               "copies":{"type":"integer","description":"For duplicate: number of sub-slots to create (default 1 → creates $N.1)"},
               "thousands":{"type":"boolean","description":"For numberFormat: true = add thousands separators (1,000,000)"},
               "absMode":{"type":"boolean","description":"For timeDelta: true = output absolute (always ≥ 0) difference"},
               "bigIntMode":{"type":"boolean","description":"For mathExpr: true = use BigInt evaluator (unlimited hex/binary precision). Changes available operators and functions — see action description."}}}},
           "required":["node_id","action_type","capture_ref"]})json"},
      {"list_transformations",
       "List all transformation actions currently on a node in their execution order (index 0 runs first). Returns "
       "each action's id, type, capture_ref, and params. Use action_id values with move_transformation, "
       "edit_transformation, or remove_transformation.",
       R"json({"type":"object","properties":{"session_id":{"type":"string"},"node_id":{"type":"string"}},"required":["node_id"]})json"},
      {"move_transformation",
       "Move a transformation action up or down in the execution order. Since actions chain sequentially (the output "
       "of step N feeds step N+1), order matters: toUpper before prefix '0x' uppercases only the value, toUpper "
       "after prefix '0x' uppercases '0x' too (giving '0X'). Use list_transformations to find the action_id.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "action_id":{"type":"string","description":"action_id from list_transformations"},
           "direction":{"type":"string","enum":["up","down"],"description":"up = run earlier (lower index), down = run later (higher index)"}},
           "required":["node_id","action_id","direction"]})json"},
      {"edit_transformation",
       "Edit the params (and optionally the action_type or capture_ref) of an existing transformation action "
       "in-place. Only the fields you provide in params are updated; omitted fields keep their current value. Use "
       "list_transformations to find the action_id. Re-run the node to apply.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "action_id":{"type":"string","description":"action_id from list_transformations"},
           "action_type":{"type":"string","description":"Optional: change the action type"},
           "capture_ref":{"type":"string","description":"Optional: change which capture is targeted"},
           "params":{"type":"object","description":"Partial params update — only provided fields are changed","properties":{
               "color":{"type":"string"},"text":{"type":"string"},"find":{"type":"string"},"replace":{"type":"string"},
               "amount":{"type":"integer"},"bitWidth":{"type":"integer"},"format":{"type":"string"},
               "expression":{"type":"string"},"prefix":{"type":"string"},"postfix":{"type":"string"}}}},
           "required":["node_id","action_id"]})json"},
      {"remove_transformation",
       "Remove a transformation action from a node by its action_id. Use list_transformations to find the action_id. "
       "Re-run the node to apply.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "action_id":{"type":"string","description":"action_id from list_transformations"}},
           "required":["node_id","action_id"]})json"},
  };
}

}  // namespace qv::mcp::catalogue
