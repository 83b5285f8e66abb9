// The one sanitiser profile for HTML that reaches the page from templates and pastes: no scripts,
// frames, forms or event handlers, and links only to harmless schemes.
import DOMPurify from 'dompurify';

const FORBIDDEN_TAGS = [
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'base', 'meta', 'link', 'form',
  'input', 'button', 'textarea', 'select', 'option', 'audio', 'video', 'source', 'track', 'foreignobject',
];
const FORBIDDEN_ATTRIBUTES = [
  'onerror', 'onload', 'onmouseover', 'onmouseout', 'onclick', 'onfocus', 'onblur', 'onchange', 'onsubmit',
  'onkeydown', 'onkeyup', 'onkeypress', 'onanimationstart', 'onanimationend', 'ontransitionend', 'ontoggle',
  'onbegin', 'onend', 'onrepeat', 'formaction', 'srcdoc',
];
const ALLOWED_URI = /^(?:(?:https?|mailto|tel|sms):|#|data:image\/(?:png|jpeg|gif|webp|svg\+xml)[;,])/i;

const URI_ATTRIBUTES = new Set(['href', 'src', 'xlink:href', 'action', 'background', 'poster']);

// An instance of our own: the hook below must not reach other users of the sanitiser. The hook
// holds image sources to the same schemes as links (the sanitiser itself lets any data address
// through on images).
let purifier = null;
function instance() {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    if (URI_ATTRIBUTES.has(data.attrName) && !ALLOWED_URI.test(data.attrValue.trim())) data.keepAttr = false;
  });
  return purifier;
}

const PROFILE = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: FORBIDDEN_TAGS,
  FORBID_ATTR: FORBIDDEN_ATTRIBUTES,
  KEEP_CONTENT: true,
  ALLOWED_URI_REGEXP: ALLOWED_URI,
};

// A fragment: templates and pasted HTML.
export const sanitizeHtml = (html) => instance().sanitize(String(html ?? ''), PROFILE);
