#pragma once
// Handing freed heap memory back to the system. The allocator keeps what large result sets free
// for reuse, so without this a process that once held many rows keeps their memory resident.
namespace qv {

// Call after a large release that nothing is about to reuse (a run that left fewer rows than it
// replaced, rows deleted with their node), outside any shared lock: it walks the allocator's arenas.
// Memory freed for reuse (a re-run's new rows in place of its old ones) is better kept: pages
// given back are faulted in afresh by the next allocation.
void return_free_memory_to_system();

}  // namespace qv
