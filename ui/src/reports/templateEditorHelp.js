// The Report Template Editor Help.
export const TEMPLATE_EDITOR_HELP = {
  header: 'Report Template Editor Help',
  width: '640px',
  sections: [
    ['Toolbar', 'Undo and redo; the block type (normal text, three heading levels, bullet and numbered lists); font family, size, text and highlight colour of the selected text; bold, italic and underline; alignment and indent. "Apply" stores the template; edits that are not applied are lost when another node is selected.'],
    ['Tokens', 'Insert → Report tags puts data tokens at the caret. {{report:searchResults nodeId="…"}} is the results of a filter, {{report:marker markerId="…"}} a marker with its line, {{report:graph nodeId="…"}} a chart image, {{report:globalVar name="…"}} a variable, and {{report:logFilename}}, {{report:sessionFilename}}, {{report:date}}, {{report:time}} and {{report:username}} the run\'s facts.'],
    ['Token attributes', 'pdf_fontsize and html_fontsize set the text size of a token\'s block in each output; html_font its font family in HTML; mode="auto" shows a filter\'s results as a table when it has one, else as lines ("table" and "lines" force one of them).'],
    ['Page layout', '"Page" sets the paper size, the margins and the line spacing of this report\'s PDF; what is left at "Use global default" comes from Preferences → PDF. Insert → Layout adds horizontal rules, page breaks and tables.'],
    ['Generating', 'Select the report\'s generated node and press "Regenerate", or "Generate" on the report node; reports are also regenerated after every run.'],
  ],
};
