#pragma once
// Handing freed heap memory back to the system. The allocator keeps what large result sets free
// for reuse, so without this a process that once held many rows keeps their memory resident.
namespace qv {

// Call after a large release (rows replaced by a run, spilled, or deleted with their node), outside
// any shared lock: it walks the allocator's arenas.
void return_free_memory_to_system();

}  // namespace qv
