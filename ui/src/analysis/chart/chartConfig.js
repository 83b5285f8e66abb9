// Chart settings as the analysis tab edits them: the first settings of a new chart, whether a
// chart has enough axes to ask the core for data, and the edits of the settings panel.

export const CHART_TYPE_NAMES = {
  line: 'Line chart', scatter: 'Scatter plot', bar: 'Bar chart', stackedBar: 'Stacked bar', histogram: 'Histogram',
  cdf: 'CDF (cumulative)', boxPlot: 'Box plot', heatmap2D: 'Heatmap (2D density)', timeline: 'Timeline / Swim-lane',
};

// The types the settings panel offers; the others come from the tool server.
export const OFFERED_CHART_TYPES = ['line', 'scatter', 'bar', 'stackedBar', 'histogram'];

export const DEFAULT_CHART_CONFIG = Object.freeze({ chartType: 'histogram', yAxes: [], logScaleX: false, logScaleY: false });

export const isCountingBar = (type) => type === 'bar' || type === 'stackedBar';

export const copyConfig = (config) => JSON.parse(JSON.stringify(config ?? DEFAULT_CHART_CONFIG));

const axisOf = (column) => ({ captureRef: column.captureRef, label: column.header });

// The first settings of a chart of `type` under a parent with the table columns `columns`.
export function initialChartConfig(type, columns) {
  const config = { chartType: type, yAxes: [], logScaleX: false, logScaleY: false };
  if (type !== 'histogram') config.xAxis = axisOf(columns[0]);
  if (!isCountingBar(type)) config.yAxes = [axisOf(columns[1] ?? columns[0])];
  return config;
}

const hasRef = (axis) => typeof axis?.captureRef === 'string' && axis.captureRef !== '';

// False when the stored settings lack an axis the chart needs: the view shows its hint instead.
export function chartCanFetch(config) {
  if (!config) return false;
  const type = config.chartType;
  if (['line', 'scatter', 'bar', 'stackedBar'].includes(type) && !hasRef(config.xAxis)) return false;
  if (!isCountingBar(type) && !hasRef(config.yAxes?.[0])) return false;
  return true;
}

// The settings with `key` set to an axis on the column whose ref is `captureRef`, or removed.
export function withAxis(config, key, captureRef, columns) {
  const next = { ...config };
  const column = columns.find((c) => c.captureRef === captureRef);
  if (captureRef && column) next[key] = axisOf(column);
  else delete next[key];
  return next;
}

// Y entry `index` set to a column (padding with empty axes), or removed when `captureRef` is empty.
export function withYAxis(config, index, captureRef, columns) {
  const yAxes = [...(config.yAxes ?? [])];
  const column = columns.find((c) => c.captureRef === captureRef);
  if (captureRef && column) {
    while (yAxes.length < index) yAxes.push({ captureRef: '' });
    yAxes[index] = axisOf(column);
  } else {
    yAxes.splice(index, 1);
  }
  return { ...config, yAxes };
}

// Bar charts have one optional value: a column sums it, none counts rows.
export const withBarValue = (config, captureRef, columns) => {
  const column = columns.find((c) => c.captureRef === captureRef);
  return { ...config, yAxes: captureRef && column ? [axisOf(column)] : [] };
};

export const withTitle = (config, title) => {
  const next = { ...config };
  if (title === '') delete next.title;
  else next.title = title;
  return next;
};

// A cleared number field leaves the key out (the core's default applies).
export const withNumber = (config, key, value) => {
  const next = { ...config };
  if (value === null || value === undefined) delete next[key];
  else next[key] = value;
  return next;
};

// Every named trace's visibility (true when unset), from the traces of a drawn plot.
export function traceVisibility(traces) {
  const out = {};
  for (const t of traces ?? []) if (t.name !== undefined && t.name !== null) out[t.name] = t.visible ?? true;
  return out;
}

// The built traces with the visibility of the drawn plot first, then the remembered one.
export function withVisibility(traces, shown, saved) {
  return traces.map((t) => {
    const v = shown?.[t.name] ?? saved?.[t.name];
    return v === undefined ? t : { ...t, visible: v };
  });
}
