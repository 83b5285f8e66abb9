// The sizes of the left column's two sections, the tree above the node editor. A collapsed section
// shrinks to a sliver; expanding it gives back the sizes the user last set with both sections open.
import { ref, watch } from 'vue';

const COLLAPSED = 5;

// toggles: {treeExpanded, editorExpanded} (reactive).
export function useSectionSizes(toggles) {
  const sizes = ref([55, 45]);
  let remembered = [55, 45];
  // New sizes take effect only in a new splitter: the key rebuilds it.
  const splitterKey = ref(0);

  function onResizeEnd(e) {
    if (toggles.treeExpanded && toggles.editorExpanded) remembered = [...e.sizes];
  }

  watch(() => [toggles.treeExpanded, toggles.editorExpanded], ([treeOn, editorOn]) => {
    if (!treeOn) sizes.value = [COLLAPSED, 100 - COLLAPSED];
    else if (!editorOn) sizes.value = [100 - COLLAPSED, COLLAPSED];
    else sizes.value = [...remembered];
    splitterKey.value += 1;
  });

  return { sizes, splitterKey, onResizeEnd };
}
