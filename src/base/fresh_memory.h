#pragma once
// Keeping fresh memory cheap, and freed memory from staying resident. The first touch of every
// page costs a fault (a costly one on a virtual machine), and a search that makes millions of rows
// touches hundreds of megabytes.
#include <cstddef>

namespace qv {

// Sets the allocator up for the process's thread budget `threads`; call once at start-up, before
// the pools start.
// - Its arenas are bounded to `threads`. A thread keeps the arena it first allocated from, so with
//   one arena per thread ever started the rows a run frees sit in arenas that the next run's
//   threads may never use, and it faults in fresh pages instead.
// - Blocks up to 32 MiB come from the arenas, where the next run finds them, and an arena keeps
//   at most 4 MiB free at its end. Left to itself the allocator lets that end grow to 64 MiB per
//   arena once a large block was freed, and trimming never gives it back outside the main arena:
//   memory no row used any more stayed resident, more of it with every run.
void configure_allocator(unsigned threads);

// The bound set last, 0 while there is none.
unsigned allocator_arenas();

// Whether a block of `bytes` comes from the arenas as configure_allocator sets them up (and,
// freed, stays in them until reused or trimmed) rather than from a mapping of its own that
// freeing unmaps.
bool comes_from_arenas(std::size_t bytes);

// Asks for huge pages over the whole 2 MiB pages inside [data, data + bytes) before they are
// first touched: one fault per 2 MiB instead of one per 4 KiB. Smaller ranges are left alone.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace qv
