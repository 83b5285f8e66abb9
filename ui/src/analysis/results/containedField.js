// A text field in a box of its own, contained for size and layout: what changes in the field (its
// text at each key, and the shadow its focus ring animates, which is laid out anew at every frame
// of the animation) is laid out and repainted inside the box instead of across the whole tab.
// Size containment makes the box count as empty, so it is given the size the field takes
// uncontained: its height, and its width as the minimum a narrow flex row may shrink it to.
// Neither depends on the value, so both are measured once, into `--natural-width` and
// `--natural-height` on the box. A box not on screen yet (a tab in the background) is measured
// when it first gets a size. Answers a function that stops waiting.
export function holdNaturalSize(box, field) {
  const measure = () => {
    const boxStyle = box.style.cssText;
    const fieldStyle = field.style.cssText;
    box.style.cssText += ';contain:none;width:auto;height:auto;min-width:0;max-width:none;flex:none';
    field.style.cssText += ';width:auto';
    const { width, height } = field.getBoundingClientRect();
    box.style.cssText = boxStyle;
    field.style.cssText = fieldStyle;
    if (width <= 0) return false;
    box.style.setProperty('--natural-width', `${width}px`);
    box.style.setProperty('--natural-height', `${height}px`);
    return true;
  };
  if (measure()) return () => {};
  const observer = new ResizeObserver(() => {
    if (measure()) observer.disconnect();
  });
  observer.observe(box);
  return () => observer.disconnect();
}
