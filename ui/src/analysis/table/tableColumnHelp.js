// The Table Column Definition Help of the node editor and the Table Designer.
export const TABLE_COLUMN_HELP = {
  header: 'Table Column Definition Help',
  width: '660px',
  sections: [
    ['Headers & Capture refs', 'Both fields are semicolon-separated lists: the ref at each position fills the column whose header stands at the same position. The Table Designer lays the same columns out visually.'],
    ['Capture ref types', 'A group number (1, 2, …) or a named group (host); 1.1, 1.2 for the copies a Duplicate action makes; fld1, fld2 and fld1.1, fld1.2 for the sub-groups of a Split; scoped refs such as a.1 or $b.name for the patterns a, b, c of a node with several expressions.'],
    ['Range bracket syntax', 'A bracketed range such as [fld1 .. fld32] or [fld1.1;fld1.2 .. fld32.1;fld32.2] widens into as many columns as the data holds sub-fields, at most the stated end (32 here). Give the header a matching range, such as [Field] or [Field Name;Field Value], to number the headers; [fld1 .. fld32] alone takes the primary sub-groups only. Right-click the headers or refs field to insert the right range for the node\'s split.'],
    ['Coalesce', 'A bracketed comma list such as [a.addr,b.addr] takes the first non-empty value, for instance the address of whichever pattern matched.'],
    ['Sub-row mode', 'With "↕ Sub-rows" on, the first range column becomes a vertical list: every matched line gives one table row per filled sub-group.'],
    ['Column types', 'Columns sort in text order by default. decimal, float, scientific, hex and binary compare the values as numbers; the prefixes "0x", "&h" and "0b" and the letter case are ignored. Cells that cannot be read sort after the others in either direction. The type describes the value as shown, after the transformation actions.'],
    ['Column widths, sorting and filtering', 'Drag a header edge to size a column. ⇅ sorts by the column, ƒ filters its values; "Reset sort & filters" clears both, "Find in table…" searches the cells, and a right-click opens the results menu.'],
  ],
};
