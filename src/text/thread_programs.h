#pragma once
// The compiled programs each thread keeps while program sharing is on (RegexProgramSharing in
// text/regex.h). Copies of a pattern made on one thread then share one program, whose lazy
// automata are warmed once; a program is never kept for two threads, whose matches would queue
// on its lock. Each thread keeps its most recent few, and when the last sharing scope ends every
// thread's programs are let go, so nothing a run compiled outlives it.
#include "text/regex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace re2 {
class RE2;
}

namespace qv::text::detail {

struct Program {
  std::shared_ptr<const re2::RE2> re;
  std::shared_ptr<const GroupNames> names;
};

// What tells two compiled programs apart: the pattern as handed to RE2 and the options that
// change what it compiles to.
struct ProgramKey {
  std::string_view translated;
  bool case_insensitive = false;
  std::int64_t memory_bytes = 0;
};

bool program_sharing_on();

// The calling thread's kept program for `key`, if any (the most recently used one then).
std::optional<Program> find_thread_program(const ProgramKey& key);

// Keeps `program` for the calling thread, unless sharing is off by now.
void keep_thread_program(const ProgramKey& key, const Program& program);

// The programs all threads keep right now.
std::size_t kept_program_count();

}  // namespace qv::text::detail
