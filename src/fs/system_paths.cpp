#include "fs/system_paths.h"

#include <cstdlib>

namespace qv::fs {

std::filesystem::path temp_dir() {
  const char* configured = std::getenv("TMPDIR");
  if (configured && *configured) return configured;
  return "/tmp";
}

}  // namespace qv::fs
