// A modal PrimeVue dialog blocks the page's scrolling while it is open: it sets a custom property
// and a class on <body>, and takes both off when it closes. Each change restyles and lays out the
// whole page, about 15 ms for a run dialog at either end of every run. This page never scrolls as
// a whole (html, body and #app hide their overflow), so there is nothing to block.
import Dialog from 'primevue/dialog';

export function leaveBodyScrollAlone() {
  Dialog.methods.enableDocumentSettings = () => {};
  Dialog.methods.unbindDocumentState = () => {};
}
