// Plotly is large: it loads as a chunk of its own the first time a chart is drawn.
let loading = null;

export function loadPlotly() {
  if (!loading) {
    loading = import('plotly.js-dist-min').then((m) => m.default ?? m).catch((e) => {
      loading = null;
      throw e;
    });
  }
  return loading;
}
