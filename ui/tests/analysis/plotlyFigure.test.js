import { describe, expect, it } from 'vitest';
import { buildPlotlyLayout, buildPlotlyTraces, SERIES_COLOURS } from '../../src/analysis/chart/plotlyFigure.js';
import { chartCanFetch, initialChartConfig, withVisibility, withYAxis } from '../../src/analysis/chart/chartConfig.js';

describe('Plotly traces per chart data kind', () => {
  it('draws line series as lines, or markers for a scatter chart, in palette order', () => {
    const data = { type: 'lineSeries', xLabel: 't', series: [{ label: 'a', x: [1, 2], y: [3, 4] }, { label: 'b', x: [1], y: [5] }] };
    const lines = buildPlotlyTraces(data, { chartType: 'line' });
    expect(lines.map((t) => [t.type, t.mode, t.name, t.line.color])).toEqual([
      ['scatter', 'lines', 'a', SERIES_COLOURS[0]], ['scatter', 'lines', 'b', SERIES_COLOURS[1]]]);
    expect(lines[0]).toMatchObject({ x: [1, 2], y: [3, 4], marker: { size: 5 } });
    expect(buildPlotlyTraces(data, { chartType: 'scatter' })[0].mode).toBe('markers');
  });

  it('draws histogram bins at their centres with 95 % of the bin width', () => {
    const [bar] = buildPlotlyTraces({ type: 'histogram', edges: [0, 10, 20, 30], counts: [4, 5, 6] }, {});
    expect(bar).toMatchObject({ type: 'bar', name: 'Count', x: [5, 15, 25], y: [4, 5, 6], marker: { color: '#6366f1' } });
    expect(bar.width).toBeCloseTo(9.5);
    expect(buildPlotlyTraces({ type: 'histogram', edges: [3], counts: [] }, {})[0]).toMatchObject({ x: [], width: 0.95 });
  });

  it('hides the extra series of a text histogram until its legend entry is clicked', () => {
    const data = { type: 'categoricalBar', categories: ['x', 'y'], series: [{ label: 'Count', values: [2, 1] }, { label: '% of total', values: [66.7, 33.3] }] };
    const histogram = buildPlotlyTraces(data, { chartType: 'histogram' });
    expect(histogram.map((t) => t.visible)).toEqual([undefined, 'legendonly']);
    expect(histogram[1]).toMatchObject({ type: 'bar', x: ['x', 'y'], y: [66.7, 33.3], marker: { color: SERIES_COLOURS[1] } });
    expect(buildPlotlyTraces(data, { chartType: 'bar' }).every((t) => t.visible === undefined)).toBe(true);
  });

  it('draws a box from its statistics, with outlier points only when there are outliers', () => {
    const data = { type: 'boxPlot', boxes: [
      { label: 'a', min: 1, q1: 2, median: 3, q3: 4, max: 5, outliers: [9] },
      { label: 'b', min: 1, q1: 2, median: 3, q3: 4, max: 5, outliers: [] },
    ] };
    const [a, b] = buildPlotlyTraces(data, {});
    expect(a).toMatchObject({ type: 'box', name: 'a', q1: [2], median: [3], q3: [4], lowerfence: [1], upperfence: [5], y: [9], boxpoints: 'outliers' });
    expect(b).toMatchObject({ y: [3], boxpoints: false, marker: { color: SERIES_COLOURS[1] } });
  });

  it('colours timeline events by lane, or by their colour text, with one legend entry per key', () => {
    const byLane = buildPlotlyTraces({ type: 'timeline', lanes: [
      { label: 'cpu0', events: [{ start: 1, end: 4, label: '' }, { start: 5, end: 6, label: '' }] },
      { label: 'cpu1', events: [{ start: 2, end: 3, label: '' }] },
    ] }, {});
    expect(byLane.map((t) => [t.name, t.y[0], t.showlegend, t.marker.color])).toEqual([
      ['cpu0', 0, true, SERIES_COLOURS[0]], ['cpu0', 0, false, SERIES_COLOURS[0]], ['cpu1', 1, true, SERIES_COLOURS[1]]]);
    expect(byLane[0]).toMatchObject({ type: 'bar', orientation: 'h', base: [1], x: [3], width: 0.6, legendgroup: 'cpu0' });
    expect(byLane[0].hovertemplate).toBe('cpu0<br>%{base:.0f} – %{x:.0f}<extra></extra>');

    const byColour = buildPlotlyTraces({ type: 'timeline', lanes: [
      { label: 'cpu0', events: [{ start: 0, end: 1, label: 'read', colorLabel: 'read' }] },
      { label: 'cpu1', events: [{ start: 0, end: 1, label: 'read', colorLabel: 'read' }, { start: 1, end: 2, label: 'write', colorLabel: 'write' }] },
    ] }, {});
    expect(byColour.map((t) => [t.name, t.showlegend, t.text[0]])).toEqual([['read', true, 'read'], ['read', false, 'read'], ['write', true, 'write']]);
  });

  it('draws a heat map on labels with cell gaps, or on bin centres without', () => {
    const [labels] = buildPlotlyTraces({ type: 'heatmap2D', xLabels: ['a', 'b'], yLabels: ['u'], xEdges: [], yEdges: [], z: [[1, 2]] }, {});
    expect(labels).toMatchObject({ type: 'heatmap', x: ['a', 'b'], y: ['u'], z: [[1, 2]], colorscale: 'Viridis', xgap: 1, ygap: 1 });
    const [numeric] = buildPlotlyTraces({ type: 'heatmap2D', xLabels: [], yLabels: [], xEdges: [0, 2, 4], yEdges: [10, 20], z: [[1, 2]] }, {});
    expect(numeric).toMatchObject({ x: [1, 3], y: [15], xgap: 0, ygap: 0 });
  });

  it('draws nothing for an error or an unknown kind', () => {
    expect(buildPlotlyTraces({ type: 'graphError', message: 'x' }, {})).toEqual([]);
    expect(buildPlotlyTraces(null, {})).toEqual([]);
  });
});

describe('Plotly layout', () => {
  it('takes theme colours, log axes and the title margin', () => {
    const dark = buildPlotlyLayout({ type: 'lineSeries', xLabel: 'ts', series: [] }, { title: 'T', logScaleY: true }, 800, 400);
    expect(dark).toMatchObject({ width: 800, height: 400, plot_bgcolor: '#1a1a2e', margin: { t: 40 }, title: { text: 'T', font: { color: '#e8e8e8' } } });
    expect([dark.xaxis.type, dark.yaxis.type, dark.xaxis.title.text]).toEqual(['-', 'log', 'ts']);
    const light = buildPlotlyLayout({ type: 'lineSeries', series: [] }, {}, 10, 10, false);
    expect([light.paper_bgcolor, light.margin.t, light.title]).toEqual(['#ffffff', 20, undefined]);
  });

  it('marks histogram percentiles and names the value axis', () => {
    const layout = buildPlotlyLayout({ type: 'histogram', edges: [0, 1], counts: [1], p50: 1, p95: 2, p99: 3 },
      { yAxes: [{ captureRef: 'ms' }] }, 600, 380);
    expect(layout.shapes.map((s) => [s.x0, s.line.color, s.line.dash])).toEqual([[1, '#22c55e', 'dash'], [2, '#f59e0b', 'dash'], [3, '#ef4444', 'dash']]);
    expect(layout.annotations.map((a) => a.text)).toEqual(['p50', 'p95', 'p99']);
    expect([layout.barmode, layout.xaxis.title.text, layout.yaxis.title.text]).toEqual(['overlay', '$ms', 'Count']);
    // The labels stand on the plot's top edge, below the 30 px toolbar, with or without a title.
    expect(layout.annotations.every((a) => a.y === 1 && a.yanchor === 'bottom')).toBe(true);
    expect(layout.margin.t).toBeGreaterThanOrEqual(30 + 14);
    const titled = buildPlotlyLayout({ type: 'histogram', p50: 1 }, { title: 'T' }, 600, 380);
    expect(titled.margin.t).toBeGreaterThanOrEqual(40 + 30 + 14);
  });

  it.each([['stackedBar', 'stack'], ['bar', 'group'], ['histogram', 'group']])('lays %s category bars out as %s', (chartType, mode) => {
    expect(buildPlotlyLayout({ type: 'categoricalBar' }, { chartType }, 1, 1).barmode).toBe(mode);
  });

  it('puts the first timeline lane on top and heat-map labels on category axes', () => {
    const timeline = buildPlotlyLayout({ type: 'timeline', lanes: [{ label: 'a' }, { label: 'b' }] }, {}, 1, 1);
    expect(timeline.yaxis).toMatchObject({ tickvals: [0, 1], ticktext: ['a', 'b'], autorange: 'reversed' });
    expect(timeline.xaxis.title.text).toBe('Time');
    const heat = buildPlotlyLayout({ type: 'heatmap2D', xLabels: ['a'], yLabels: [], xLabel: 'X', yLabel: 'Y' }, {}, 1, 1);
    expect([heat.xaxis.type, heat.yaxis.type, heat.yaxis.title.text]).toEqual(['category', '-', 'Y']);
  });
});

describe('chart settings', () => {
  const columns = [{ header: 'Latency', captureRef: 'lat' }, { header: 'Type', captureRef: 'type' }];

  it('starts a histogram on the second column and a bar chart counting rows of the first', () => {
    expect(initialChartConfig('histogram', columns)).toEqual({ chartType: 'histogram', yAxes: [{ captureRef: 'type', label: 'Type' }], logScaleX: false, logScaleY: false });
    const bar = initialChartConfig('bar', columns);
    expect([bar.xAxis, bar.yAxes]).toEqual([{ captureRef: 'lat', label: 'Latency' }, []]);
    expect(initialChartConfig('line', columns.slice(0, 1)).yAxes).toEqual([{ captureRef: 'lat', label: 'Latency' }]);
  });

  it.each([
    [{ chartType: 'line', yAxes: [{ captureRef: 'a' }] }, false],
    [{ chartType: 'histogram', yAxes: [{ captureRef: '' }] }, false],
    [{ chartType: 'bar', xAxis: { captureRef: 'a' }, yAxes: [] }, true],
    [{ chartType: 'histogram', yAxes: [{ captureRef: 'a' }] }, true],
    [null, false],
  ])('asks the core for data of %j: %s', (config, expected) => expect(chartCanFetch(config)).toBe(expected));

  it('pads Y series up to the chosen entry and removes one on the empty choice', () => {
    const padded = withYAxis({ yAxes: [] }, 2, 'type', columns);
    expect(padded.yAxes).toEqual([{ captureRef: '' }, { captureRef: '' }, { captureRef: 'type', label: 'Type' }]);
    expect(withYAxis(padded, 0, '', columns).yAxes).toHaveLength(2);
  });

  it('keeps the legend state of the drawn plot before the remembered one', () => {
    const traces = [{ name: 'Count' }, { name: '% of total', visible: 'legendonly' }];
    expect(withVisibility(traces, null, { '% of total': true }).map((t) => t.visible)).toEqual([undefined, true]);
    expect(withVisibility(traces, { Count: false }, { Count: true }).map((t) => t.visible)).toEqual([false, 'legendonly']);
  });
});
