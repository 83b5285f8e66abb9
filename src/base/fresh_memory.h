#pragma once
// Keeping fresh memory cheap. The first touch of every page costs a fault (a costly one on a
// virtual machine), and a search that makes millions of rows touches hundreds of megabytes.
#include <cstddef>

namespace qv {

// Bounds the allocator's arenas to `threads`, the process's thread budget. A thread keeps the
// arena it first allocated from, so with one arena per thread ever started the rows a run frees
// sit in arenas that the next run's threads may never use, and it faults in fresh pages instead.
// Call once at start-up, before the pools start.
void bound_allocator_arenas(unsigned threads);

// Asks for huge pages over the whole 2 MiB pages inside [data, data + bytes) before they are
// first touched: one fault per 2 MiB instead of one per 4 KiB. Smaller ranges are left alone.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace qv
