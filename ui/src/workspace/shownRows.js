// The rows a screen shows, following `source()`. New rows are built at the next frame rather than
// at once, and only while the screen is still shown then: an entry added right before the screen
// is left (a log opened from Home, whose tab is selected next) is not built for a screen that no
// one sees; the rows catch up when it is shown again. A frame is when the page paints, so a shown
// screen paints the same frames as before. Other changes (flags, paths, removals) show at once.
import { shallowRef, watch } from 'vue';

const nextFrame = (callback) => (typeof requestAnimationFrame === 'function'
  ? requestAnimationFrame(callback)
  : setTimeout(callback, 0));

export function useShownRows(source, shown) {
  const rows = shallowRef(source());
  let stale = false;
  let waiting = false;

  function catchUp() {
    stale = false;
    rows.value = source();
  }

  function atFrame() {
    waiting = false;
    if (shown()) catchUp();
  }

  watch(source, (list) => {
    const added = list.length > rows.value.length;
    if (!added && !waiting) {
      catchUp();
      return;
    }
    stale = true;
    if (!waiting) {
      waiting = true;
      nextFrame(atFrame);
    }
  });
  // Shown again: the rows are current in the same update that shows the screen.
  watch(shown, (now) => {
    if (now && stale) catchUp();
  });
  return rows;
}
