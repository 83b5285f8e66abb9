// A text field contained for size keeps the narrowest width it had uncontained. Containment makes
// the field's content count as empty, so in a narrow flex row it would shrink below the width its
// font and size give it; that width never depends on the value, so it is measured once, into
// `--natural-width` for the field's `min-width` to read. A field not on screen yet (a tab in the
// background) is measured when it first gets a size. Answers a function that stops waiting.
export function holdNaturalMinWidth(field) {
  const measure = () => {
    const style = field.style.cssText;
    field.style.cssText += ';contain:none;width:auto;min-width:0;max-width:none;flex:none';
    const natural = field.getBoundingClientRect().width;
    field.style.cssText = style;
    if (natural > 0) field.style.setProperty('--natural-width', `${natural}px`);
    return natural > 0;
  };
  if (measure()) return () => {};
  const observer = new ResizeObserver(() => {
    if (measure()) observer.disconnect();
  });
  observer.observe(field);
  return () => observer.disconnect();
}
