/*
 * Trims the heap through malloc_trim; the conditional form skips this for one arena.
 */
#include "base/memory_release.h"

#include "base/fresh_memory.h"

#include <malloc.h>

namespace qv {

void return_free_memory_to_system() { ::malloc_trim(0); }

void return_replaced_memory_to_system() {
  if (allocator_arenas() != 1) return_free_memory_to_system();
}

}  // namespace qv
