#pragma once
// Handing freed heap memory back to the system. The allocator keeps what large result sets free
// for reuse, so without this a process that once held many rows keeps their memory resident.
namespace qv {

// Call after a large release that nothing is about to reuse (a run that left fewer rows than it
// replaced, rows deleted with their node), outside any shared lock: it walks the allocator's arenas.
// Memory freed for reuse (a re-run's new rows in place of its old ones) is better kept: pages
// given back are faulted in afresh by the next allocation.
void return_free_memory_to_system();

// The same for memory freed so that what replaces it can take its place (a re-run's old rows,
// what a run built its rows with). It goes back only when the allocator has more than one arena,
// where the replacement may be made in others; in a single arena it is reused in place, and
// giving it back would only split its huge pages, so that filling it again faults 4 KiB at a time.
void return_replaced_memory_to_system();

}  // namespace qv
