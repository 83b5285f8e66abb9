// Charts drawn off-screen for reports: an SVG image element for HTML reports, a JPEG data address
// for PDF reports. Nothing here waits for an animation frame, since headless runs draw in a
// hidden window, and every wait is bounded: a chart that does not come gives no image.
import { buildPlotlyTraces, buildPlotlyLayout } from '../analysis/chart/plotlyFigure.js';
import { loadPlotly } from '../analysis/chart/plotlyLoader.js';
import { withVisibility } from '../analysis/chart/chartConfig.js';
import { withTimeout } from './withTimeout.js';

export const CHART_SIZE = { width: 900, height: 480 };
export const PDF_IMAGE = { width: 1800, height: 960, type: 'image/jpeg', quality: 0.92, background: '#ffffff' };
const STEP_TIMEOUT_MS = 15000;
const SVG_DATA_PREFIX = 'data:image/svg+xml,';

export function base64OfUtf8(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function browserEnvironment() {
  return {
    loadPlotly,
    createCanvas: (width, height) => Object.assign(document.createElement('canvas'), { width, height }),
    loadImage: (src) => new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error('The chart image could not be decoded'));
      image.src = src;
    }),
  };
}

// `env` replaces the browser's plotting library, canvas and image loading (tests).
export function createChartRenderer(env = browserEnvironment()) {
  // The chart as SVG text, drawn in a hidden element far left of the page.
  async function svgOf(data, config, visibility) {
    const Plotly = await withTimeout(env.loadPlotly(), STEP_TIMEOUT_MS, 'The chart library did not load');
    const host = document.createElement('div');
    host.style.cssText = `position:fixed;left:-20000px;top:0;width:${CHART_SIZE.width}px;height:${CHART_SIZE.height}px;`;
    document.body.appendChild(host);
    try {
      // Traces the user hid in the chart's legend stay hidden in the report; reports are light.
      const traces = withVisibility(buildPlotlyTraces(data, config), null, visibility);
      const layout = buildPlotlyLayout(data, config, CHART_SIZE.width, CHART_SIZE.height, false);
      await withTimeout(Plotly.newPlot(host, traces, layout, { staticPlot: true, displayModeBar: false }),
        STEP_TIMEOUT_MS, 'The chart was not drawn in time');
      const url = await withTimeout(Plotly.toImage(host, { format: 'svg', ...CHART_SIZE }),
        STEP_TIMEOUT_MS, 'The chart image was not exported in time');
      if (!String(url).startsWith(SVG_DATA_PREFIX)) throw new Error('The chart library gave no SVG image');
      return decodeURIComponent(url.slice(SVG_DATA_PREFIX.length));
    } finally {
      Plotly.purge?.(host);
      host.remove();
    }
  }

  return {
    // `<img>` of the chart for an HTML report.
    async htmlImage(data, config, visibility) {
      const svg = await svgOf(data, config, visibility);
      return `<img src="data:image/svg+xml;base64,${base64OfUtf8(svg)}" alt="Chart">`;
    },
    // A JPEG data address of the chart at twice its size on white, for a PDF report.
    async pdfImage(data, config) {
      const svg = await svgOf(data, config, null);
      const image = await withTimeout(env.loadImage(`data:image/svg+xml;base64,${base64OfUtf8(svg)}`),
        STEP_TIMEOUT_MS, 'The chart image was not decoded in time');
      const canvas = env.createCanvas(PDF_IMAGE.width, PDF_IMAGE.height);
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = PDF_IMAGE.background;
      ctx.fillRect(0, 0, PDF_IMAGE.width, PDF_IMAGE.height);
      ctx.drawImage(image, 0, 0, PDF_IMAGE.width, PDF_IMAGE.height);
      return canvas.toDataURL(PDF_IMAGE.type, PDF_IMAGE.quality);
    },
  };
}

let defaultRenderer = null;
export const chartRenderer = () => (defaultRenderer ??= createChartRenderer());
