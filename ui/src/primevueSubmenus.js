// A context menu opens an entry's submenu as soon as the pointer comes over the entry, and a click
// on the entry toggles it: the user's first click closed the list the pointer had just opened, and
// only a second click showed it. Here a click on an entry with a submenu only ever opens it.
import ContextMenu from 'primevue/contextmenu';

export function openSubmenusOnClick() {
  const clickEntry = ContextMenu.methods.onItemClick;
  ContextMenu.methods.onItemClick = function onItemClick(event) {
    if (this.isProccessedItemGroup(event.processedItem)) this.onItemChange(event);
    else clickEntry.call(this, event);
  };
}
