// The core's chart data and a chart's settings turned into Plotly traces and layout. Nothing here
// touches the page or the framework, so the chart view and the report pass draw the same figure.

export const SERIES_COLOURS = ['#6366f1', '#f59e0b', '#22c55e', '#ef4444', '#06b6d4', '#a78bfa', '#fb923c', '#84cc16', '#ec4899', '#14b8a6'];

export const seriesColour = (i) => SERIES_COLOURS[i % SERIES_COLOURS.length];

const list = (v) => (Array.isArray(v) ? v : []);

// The centre of every bin: one fewer than the edges.
const binCentres = (edges) => list(edges).slice(0, -1).map((e, i) => (e + edges[i + 1]) / 2);

function lineTraces(data, config) {
  const mode = config?.chartType === 'scatter' ? 'markers' : 'lines';
  return list(data.series).map((s, i) => ({
    type: 'scatter', mode, name: s.label, x: list(s.x), y: list(s.y),
    line: { color: seriesColour(i) }, marker: { color: seriesColour(i), size: 5 },
  }));
}

function histogramTraces(data) {
  const edges = list(data.edges);
  const width = edges.length > 1 ? (0.95 * (edges[edges.length - 1] - edges[0])) / (edges.length - 1) : 0.95;
  return [{ type: 'bar', name: 'Count', x: binCentres(edges), y: list(data.counts), width, marker: { color: '#6366f1' } }];
}

function categoricalTraces(data, config) {
  const hideExtra = config?.chartType === 'histogram';
  return list(data.series).map((s, i) => {
    const trace = { type: 'bar', name: s.label, x: list(data.categories), y: list(s.values), marker: { color: seriesColour(i) } };
    if (hideExtra && i > 0) trace.visible = 'legendonly';
    return trace;
  });
}

function boxTraces(data) {
  return list(data.boxes).map((b, i) => {
    const outliers = list(b.outliers);
    return {
      type: 'box', name: b.label, q1: [b.q1], median: [b.median], q3: [b.q3], lowerfence: [b.min], upperfence: [b.max],
      y: outliers.length > 0 ? outliers : [b.median], marker: { color: seriesColour(i) },
      boxpoints: outliers.length > 0 ? 'outliers' : false,
    };
  });
}

// One horizontal bar per event, coloured and legend-grouped by its colour text, else its lane.
function timelineTraces(data) {
  const colours = new Map();
  const traces = [];
  list(data.lanes).forEach((lane, laneIndex) => {
    for (const event of list(lane.events)) {
      const key = event.colorLabel ?? lane.label;
      const first = !colours.has(key);
      if (first) colours.set(key, seriesColour(colours.size));
      traces.push({
        type: 'bar', orientation: 'h', name: key, legendgroup: key, showlegend: first,
        base: [event.start], x: [event.end - event.start], y: [laneIndex], width: 0.6,
        text: [event.label], marker: { color: colours.get(key) },
        hovertemplate: `${key}<br>%{base:.0f} – %{x:.0f}<extra></extra>`,
      });
    }
  });
  return traces;
}

function heatmapTraces(data) {
  const xLabels = list(data.xLabels);
  const yLabels = list(data.yLabels);
  return [{
    type: 'heatmap', x: xLabels.length > 0 ? xLabels : binCentres(data.xEdges), y: yLabels.length > 0 ? yLabels : binCentres(data.yEdges),
    z: list(data.z), colorscale: 'Viridis', xgap: xLabels.length > 0 ? 1 : 0, ygap: yLabels.length > 0 ? 1 : 0,
  }];
}

const TRACE_BUILDERS = {
  lineSeries: lineTraces, histogram: histogramTraces, categoricalBar: categoricalTraces, boxPlot: boxTraces,
  timeline: timelineTraces, heatmap2D: heatmapTraces,
};

export function buildPlotlyTraces(data, config) {
  const build = TRACE_BUILDERS[data?.type];
  return build ? build(data, config) : [];
}

const THEMES = {
  dark: {
    paper: 'rgba(0,0,0,0)', plot: '#1a1a2e', text: '#ccc', grid: '#2a2a3a', zero: '#3a3a4a',
    legend: 'rgba(0,0,0,0.3)', legendBorder: '#444', title: '#e8e8e8',
  },
  light: {
    paper: '#ffffff', plot: '#f8f8f8', text: '#222', grid: '#e8e8e8', zero: '#aaaaaa',
    legend: 'rgba(255,255,255,0.8)', legendBorder: '#ccc', title: '#111',
  },
};

// The histogram's X title: the value column's label, else its reference.
function valueAxisTitle(config) {
  const axis = config?.yAxes?.[0];
  if (axis?.label) return axis.label;
  return axis?.captureRef ? `$${axis.captureRef}` : '';
}

const PERCENTILES = [['p50', '#22c55e'], ['p95', '#f59e0b'], ['p99', '#ef4444']];
// The plot's toolbar takes the top 30 px at the right: percentile labels stand below it.
const MODE_BAR_HEIGHT = 30;
const PERCENTILE_LABEL_HEIGHT = 16;

function percentileMarks(data) {
  const shapes = [];
  const annotations = [];
  for (const [name, color] of PERCENTILES) {
    const x = data[name];
    if (typeof x !== 'number') continue;
    shapes.push({ type: 'line', xref: 'x', yref: 'paper', x0: x, x1: x, y0: 0, y1: 1, line: { color, dash: 'dash', width: 1 } });
    annotations.push({ x, xref: 'x', y: 1, yref: 'paper', yanchor: 'bottom', text: name, showarrow: false, font: { size: 10, color } });
  }
  return { shapes, annotations };
}

const LAYOUT_BY_TYPE = {
  lineSeries: (layout, data) => { layout.xaxis.title = { text: data.xLabel ?? '' }; },
  histogram: (layout, data, config) => {
    layout.barmode = 'overlay';
    layout.xaxis.title = { text: valueAxisTitle(config) };
    layout.yaxis.title = { text: 'Count' };
    const marks = percentileMarks(data);
    Object.assign(layout, marks);
    if (marks.annotations.length > 0) {
      layout.margin.t = (layout.title ? 40 : 0) + MODE_BAR_HEIGHT + PERCENTILE_LABEL_HEIGHT;
    }
  },
  categoricalBar: (layout, data, config) => {
    if (config?.chartType === 'histogram') {
      layout.barmode = 'group';
      layout.xaxis.title = { text: valueAxisTitle(config) };
      layout.yaxis.title = { text: 'Count  (toggle legend to show %)' };
    } else {
      layout.barmode = config?.chartType === 'stackedBar' ? 'stack' : 'group';
    }
  },
  heatmap2D: (layout, data) => {
    layout.xaxis.title = { text: data.xLabel ?? '' };
    layout.yaxis.title = { text: data.yLabel ?? '' };
    if (list(data.xLabels).length > 0) layout.xaxis.type = 'category';
    if (list(data.yLabels).length > 0) layout.yaxis.type = 'category';
  },
  timeline: (layout, data, config) => {
    const lanes = list(data.lanes);
    layout.barmode = 'overlay';
    Object.assign(layout.yaxis, { tickvals: lanes.map((_, i) => i), ticktext: lanes.map((l) => l.label), autorange: 'reversed' });
    layout.xaxis.title = { text: config?.xAxis?.label || 'Time' };
  },
};

export function buildPlotlyLayout(data, config, width, height, dark = true) {
  const theme = dark ? THEMES.dark : THEMES.light;
  const title = config?.title;
  const axis = (log) => ({ type: log ? 'log' : '-', gridcolor: theme.grid, zerolinecolor: theme.zero });
  const layout = {
    width, height,
    margin: { l: 55, r: 20, b: 50, t: title ? 40 : 20 },
    paper_bgcolor: theme.paper, plot_bgcolor: theme.plot,
    font: { color: theme.text, size: 11 },
    showlegend: true,
    legend: { bgcolor: theme.legend, bordercolor: theme.legendBorder, borderwidth: 1 },
    xaxis: axis(Boolean(config?.logScaleX)),
    yaxis: axis(Boolean(config?.logScaleY)),
  };
  if (title) layout.title = { text: title, font: { size: 14, color: theme.title } };
  LAYOUT_BY_TYPE[data?.type]?.(layout, data, config);
  return layout;
}
