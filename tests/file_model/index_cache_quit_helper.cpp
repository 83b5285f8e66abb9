// Queues sidecar writes of large indexes for the logs named on the command line, then quits at
// once: the index cache test looks at what quitting left in the cache folder.
#include "file_model/index_cache.h"
#include "file_model/line_index.h"

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  // Lines of 9 bytes and a LF: a sidecar of about 12 MB, so that writing them all takes a while.
  constexpr std::size_t kLines = 1'000'000;
  std::vector<qv::file_model::LineIndexEntry> entries(kLines);
  for (std::size_t i = 0; i < kLines; ++i) entries[i] = {i * 10, 9};
  auto index = qv::file_model::LineIndex::from_entries(entries.data(), kLines, 9, kLines * 10, 1);
  if (!index) {
    std::fprintf(stderr, "the helper's index was refused\n");
    return 2;
  }
  const auto shared = std::make_shared<const qv::file_model::LineIndex>(std::move(*index));
  for (int i = 1; i < argc; ++i) qv::index_cache::write_in_background(argv[i], shared, std::nullopt);
  return 0;
}
