// Links of a generated report shown in the preview frame. The window's policy lets no frame load
// another site, so a web or mail link there would do nothing when followed in place; as a link to
// a new window (the frame may open one on a click, never from a script) the window hands it to the
// desktop's browser or mail program. Links inside the report itself stay as they are.
const OUTSIDE = /^(?:https?:|mailto:)/i;

export function sendLinksOutside(doc) {
  for (const link of doc.querySelectorAll('a[href]')) {
    if (!OUTSIDE.test(link.getAttribute('href').trim())) continue;
    link.setAttribute('target', '_blank');
    link.setAttribute('rel', 'noopener noreferrer');
  }
}
