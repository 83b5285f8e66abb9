// PrimeVue forgets which of its core style sheets it has written whenever a component mounts or
// a directive updates, and writes them again on the next one. The CSS is the same each time, but
// every write restyles, lays out and repaints the whole page: a run dialog's steps and a run's
// end cost the page tens of milliseconds each. The theme is set once, at start, so a sheet once
// written stays right; keep the record of written sheets (thirty openings of the About dialog write
// seven sheets with it, a thousand without). tests/primevueStyleSheets.test.js pins the internals
// this relies on.
import { Base } from '@primevue/core';

export function keepWrittenStyleSheets() {
  Base.clearLoadedStyleNames = () => {};
}
