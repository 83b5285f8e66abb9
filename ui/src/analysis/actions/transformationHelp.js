// The Transformation Actions Help.
export const TRANSFORMATION_HELP = {
  header: 'Transformation Actions Help',
  width: '620px',
  sections: [
    ['What are transformation actions?', 'Actions change the captured values of a filter\'s matches after the search: converting numbers between bases, formatting text, computing expressions, colouring cells, storing values in variables. Each action works on one capture (`$1`, `$1.2`, `$a.name`) and the results show in the text and table views.'],
    ['Adding, editing, and reordering', 'Use the + button of a capture row to add an action, the pencil (or a double click) to edit it, and the ⋮ menu to move, copy, paste or delete it. Changes take effect when the node editor is applied and the filter is run.'],
    ['Action categories — quick map', 'Format: colours. String: prefix, replace, substring, pad, split, lookup. Convert: decimal, hex, binary, octal, float. Bitwise: shifts, masks, bit fields. Integrity: CRC and parity. Math: expressions over captures. Variable: local and global variables, duplicates and sub-groups. Control: If/Else and Compare & Select. Macro: saved action lists.'],
    ['Referencing capture values in tables & replacements', 'Table columns and replacement templates read the transformed values: `$1` for a group, `$1.1` for a duplicate\'s copy, `fld1` or `fld1.2` for split sub-groups, `$b.host` for a capture of a second pattern.'],
    ['Gotcha — evaluation order', 'Actions run top to bottom. An expression that reads `$2` sees the value as the actions before it left it, so order conversions before the calculations that use them.'],
  ],
};
