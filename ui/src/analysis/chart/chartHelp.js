// "How does this chart work?": a description, the settings, tips, and a small example figure
// (Plotly traces and layout of illustrative data) with the settings that would draw it.

const LATENCY_BUCKETS = ['0-10', '10-20', '20-30', '30-40', '40-50', '50-60', '60-70', '70-80'];
const PACKET_TYPES = ['MRd32', 'MWr32', 'CfgRd', 'CfgWr', 'CPL'];
const TIMESTAMPS = [0, 10, 20, 30, 40, 50, 60, 70];

const percentileLine = (x, name, color) => ({
  shape: { type: 'line', xref: 'x', yref: 'paper', x0: x, x1: x, y0: 0, y1: 1, line: { color, dash: 'dash', width: 1 } },
  annotation: { x, xref: 'x', y: 1, yref: 'paper', yanchor: 'bottom', text: name, showarrow: false, font: { size: 10, color } },
});

const histogramMarks = [percentileLine(2.5, 'p50', '#22c55e'), percentileLine(5.5, 'p95', '#f59e0b'), percentileLine(6.5, 'p99', '#ef4444')];

export const CHART_HELP = {
  line: {
    description: 'Plots one or more numeric values over an ordered sequence. Perfect for performance metrics over time — e.g. latency or bandwidth vs simulation timestamp. Each Y column you add becomes an independent line on the same chart.',
    settings: [
      ['X axis', 'Time or ordered sequence column (e.g. "Timestamp").'],
      ['Y axis', 'One or more numeric metric columns. Each becomes a separate line.'],
      ['Log scale', 'Useful when values span several orders of magnitude.'],
    ],
    tips: [
      'Add multiple Y series to overlay related metrics on the same chart.',
      'Click a legend entry to show or hide individual lines.',
      'Use the zoom toolbar to inspect a specific time window.',
    ],
    example: [['X axis', 'Timestamp'], ['Y series (1)', 'Latency (ns)'], ['Y series (2)', 'Queue depth']],
    traces: [
      { type: 'scatter', mode: 'lines', name: 'Latency (ns)', x: TIMESTAMPS, y: [120, 135, 128, 160, 152, 171, 140, 133], line: { color: '#6366f1' } },
      { type: 'scatter', mode: 'lines', name: 'Queue depth', x: TIMESTAMPS, y: [12, 18, 15, 30, 26, 34, 20, 16], line: { color: '#f59e0b', dash: 'dot' } },
    ],
    layout: { xaxis: { title: { text: 'Timestamp' } } },
  },
  scatter: {
    description: 'Plots pairs of numeric values as individual points, instantly revealing correlations, clusters, and outliers. Adding a Colour column visually separates the data into labelled groups — great for spotting whether one packet type behaves differently.',
    settings: [
      ['X axis', 'Numeric column for the horizontal position.'],
      ['Y axis', 'Numeric column for the vertical position.'],
      ['Colour / group', 'Optional categorical column; each unique value becomes a distinct colour set.'],
    ],
    tips: [
      'Use Colour to distinguish packet types, link IDs, or completion statuses.',
      'Outlier points far from the main cluster indicate unusual events worth investigating.',
      'Hover over any point to see its exact X and Y values.',
    ],
    example: [['X axis', 'Payload size (B)'], ['Y axis', 'Latency (ns)'], ['Colour / group', 'Packet type']],
    traces: [
      { type: 'scatter', mode: 'markers', name: 'MRd32', x: [32, 64, 128, 256, 512], y: [110, 118, 131, 150, 190], marker: { color: '#6366f1', size: 6 } },
      { type: 'scatter', mode: 'markers', name: 'MWr32', x: [32, 64, 128, 256, 512], y: [80, 84, 92, 101, 125], marker: { color: '#f59e0b', size: 6 } },
    ],
    layout: { xaxis: { title: { text: 'Payload size (B)' } } },
  },
  bar: {
    description: 'Counts result rows per category, or sums a numeric column per category. The simplest way to answer "how many of each type?" — leave Y empty and it auto-counts rows. Set Y to a numeric column to total that value instead.',
    settings: [
      ['X axis', 'Category column (e.g. packet type, block name).'],
      ['Y axis', 'Optional. Empty = count rows. Set = sum that column per category.'],
      ['Colour / group', 'Optional; creates side-by-side sub-bars per colour value.'],
    ],
    tips: [
      'Leave Y empty for an instant packet-count-by-type chart with no extra setup.',
      'Set Y to a byte-count column to show total bytes transferred per packet type.',
      'Add Colour to compare the same metric across two dimensions simultaneously.',
    ],
    example: [['X axis (category)', 'Packet type'], ['Value to sum', '— None: counts rows automatically —', true]],
    traces: [{ type: 'bar', name: 'Count', x: PACKET_TYPES, y: [420, 310, 45, 38, 390], marker: { color: '#6366f1' } }],
    layout: {},
  },
  stackedBar: {
    description: 'Like Bar chart but splits each bar into colour-coded segments. Shows both the total per category and its internal composition simultaneously — perfect for "packets per link, broken down by type."',
    settings: [
      ['X axis', 'Primary category column (e.g. link ID).'],
      ['Y axis', 'Optional. Empty = count rows; set = sum per segment.'],
      ['Colour / group', 'Required — each unique value becomes a stacked segment.'],
    ],
    tips: [
      'Colour is required; without it the result is identical to a plain Bar chart.',
      'Click a legend entry to show or hide a segment across all bars.',
      'The total bar height is the grand total; each segment shows one sub-group\'s contribution.',
    ],
    example: [['X axis (category)', 'Packet type'], ['Value to sum', '— None: counts rows automatically —', true], ['Colour / group', 'Link ID']],
    traces: ['Link0', 'Link1', 'Link2'].map((name, i) => ({
      type: 'bar', name, x: PACKET_TYPES, y: [[150, 120, 15, 12, 140], [140, 100, 18, 14, 130], [130, 90, 12, 12, 120]][i],
      marker: { color: ['#6366f1', '#f59e0b', '#22c55e'][i] },
    })),
    layout: { barmode: 'stack' },
  },
  histogram: {
    description: 'Shows the distribution of a single column\'s values. Numeric values are grouped into equal-width bins and counted — instantly revealing whether latencies cluster around a typical value or have a long high-latency tail. Text columns (e.g. packet type) automatically produce a frequency bar chart, sorted most-common first.',
    settings: [
      ['Value column', 'The column to distribute (numeric or text).'],
      ['Bins', 'Number of buckets for numeric data. More bins = finer resolution.'],
      ['Sample limit', 'Cap rows processed (0 = all). Useful for very large datasets.'],
    ],
    tips: [
      'p50, p95, and p99 percentile markers are drawn automatically for numeric data.',
      'For text columns (packet type, block) it auto-becomes a frequency chart — no bin count needed.',
      'Toggle "% of total" in the chart legend to switch between count and percentage views.',
    ],
    example: [['Value column', 'Latency (ns)'], ['Bins', '8']],
    traces: [{ type: 'bar', name: 'Count', x: LATENCY_BUCKETS, y: [5, 24, 61, 48, 22, 9, 4, 2], marker: { color: '#6366f1' } }],
    layout: {
      xaxis: { title: { text: 'Latency (ns)' } },
      shapes: histogramMarks.map((m) => m.shape),
      annotations: histogramMarks.map((m) => m.annotation),
    },
  },
};

export const chartHelpFor = (type) => CHART_HELP[type] ?? null;
