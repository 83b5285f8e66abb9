// The sanitiser of help HTML, for the viewer and the export: DOMPurify's HTML profile, links
// that may open a new window, and the application's own asset scheme among the allowed addresses.
import DOMPurify from 'dompurify';

// DOMPurify's default address pattern with the "qv" asset scheme added.
const ALLOWED_URI = /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix|qv):|[^a-z]|[a-z+.-]+(?:[^a-z+.:-]|$))/i;
const HEADING = /^H[1-6]$/;
const SLUG = /^[a-z0-9_-]+$/;

let purifier = null;

function createPurifier() {
  const instance = DOMPurify(window);
  // Heading ids are slugs such as "anchors" or "images" that the clobbering guard would drop as
  // document property names; a heading cannot shadow a document property, so they stay.
  instance.addHook('uponSanitizeAttribute', (node, data) => {
    if (data.attrName === 'id' && HEADING.test(node.nodeName) && SLUG.test(data.attrValue)) data.forceKeepAttr = true;
  });
  return instance;
}

export function sanitizeHelpHtml(html) {
  if (!html) return '';
  purifier ??= createPurifier();
  return purifier.sanitize(html, { USE_PROFILES: { html: true }, ADD_ATTR: ['target'], ALLOWED_URI_REGEXP: ALLOWED_URI });
}
