#include "base/memory_release.h"

#include <malloc.h>

namespace qv {

void return_free_memory_to_system() { ::malloc_trim(0); }

}  // namespace qv
