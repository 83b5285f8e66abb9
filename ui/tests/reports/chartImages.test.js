// @vitest-environment jsdom
import { describe, it, expect, vi } from 'vitest';
import { createChartRenderer } from '../../src/reports/chartImages.js';

vi.mock('../../src/analysis/chart/plotlyFigure.js', () => ({
  buildPlotlyTraces: () => [{ name: 'a' }, { name: 'b' }],
  buildPlotlyLayout: (data, config, width, height, dark) => ({ width, height, dark }),
}));
vi.mock('../../src/analysis/chart/plotlyLoader.js', () => ({ loadPlotly: () => { throw new Error('the fake library is injected'); } }));

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="900" height="480"><text>é</text></svg>';

function fakeEnvironment({ drawn = Promise.resolve() } = {}) {
  const calls = { newPlot: [], toImage: [], canvases: [], painted: [] };
  const Plotly = {
    newPlot: (host, traces, layout, config) => { calls.newPlot.push({ host, traces, layout, config }); return drawn; },
    toImage: async (host, options) => { calls.toImage.push(options); return `data:image/svg+xml,${encodeURIComponent(SVG)}`; },
    purge: () => {},
  };
  const ctx = {
    fillRect: (...a) => calls.painted.push(['fillRect', ctx.fillStyle, ...a]),
    drawImage: (image, ...a) => calls.painted.push(['drawImage', ...a]),
  };
  return {
    calls,
    env: {
      loadPlotly: async () => Plotly,
      loadImage: async (src) => ({ src }),
      createCanvas: (width, height) => {
        const canvas = { width, height, getContext: () => ctx, toDataURL: (type, quality) => `data:${type};q=${quality}` };
        calls.canvases.push(canvas);
        return canvas;
      },
    },
  };
}

describe('chart images', () => {
  it('draws PDF charts at 900 × 480 and paints them on white at 1800 × 960 as JPEG at 0.92', async () => {
    const { env, calls } = fakeEnvironment();
    const url = await createChartRenderer(env).pdfImage({}, {});
    expect(calls.newPlot[0].layout).toEqual({ width: 900, height: 480, dark: false });
    expect(calls.toImage[0]).toEqual({ format: 'svg', width: 900, height: 480 });
    expect(calls.canvases.map((c) => [c.width, c.height])).toEqual([[1800, 960]]);
    expect(calls.painted).toEqual([['fillRect', '#ffffff', 0, 0, 1800, 960], ['drawImage', 0, 0, 1800, 960]]);
    expect(url).toBe('data:image/jpeg;q=0.92');
    expect(document.body.children).toHaveLength(0);
  });

  it('embeds HTML charts as base64 SVG with the legend choices applied', async () => {
    const { env, calls } = fakeEnvironment();
    const img = await createChartRenderer(env).htmlImage({}, {}, { a: 'legendonly', b: true });
    expect(calls.newPlot[0].traces).toEqual([{ name: 'a', visible: 'legendonly' }, { name: 'b', visible: true }]);
    const base64 = /^<img src="data:image\/svg\+xml;base64,([^"]+)" alt="Chart">$/.exec(img)[1];
    expect(new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)))).toBe(SVG);
  });

  it('gives up on a chart that is never drawn instead of waiting for it', async () => {
    vi.useFakeTimers();
    try {
      const { env } = fakeEnvironment({ drawn: new Promise(() => {}) });
      const image = createChartRenderer(env).htmlImage({}, {}, null);
      const settled = expect(image).rejects.toThrow('The chart was not drawn in time');
      await vi.runAllTimersAsync();
      await settled;
      expect(document.body.children).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
