/*
 * Writes repeatable log files for the benchmarks and reuses them on later runs. Both writers name
 * the file after the size or row count asked for, return early when it is already there, and
 * otherwise fill a ".partial" file that is renamed at the end, so a run cut short before the
 * rename leaves nothing under the final name. The mixed log draws its fields from a fixed-seed
 * generator, while the table log computes them from the row number. Existing files are not
 * compared with the code: after a change to a line format, delete the old ones.
 */
#include "common/log_generator.h"

#include "common/bench_util.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv::bench {
namespace {

// xorshift64*: fast and the same on every run.
struct Random {
  // Any seed but zero will do: shifts and xors of zero give zero, and the sequence would never
  // leave it.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  // `n` must not be zero, as it is the divisor.
  uint64_t below(uint64_t n) { return next() % n; }
};

// Repeated entries are weights: INFO comes up in two of five draws, and GET below in half of them.
constexpr std::array<const char*, 5> kLevels = {"INFO", "INFO", "DEBUG", "WARN", "ERROR"};
constexpr std::array<const char*, 8> kComponents = {"http.server", "db.pool",  "auth",   "scheduler",
                                                    "cache",       "payments", "mailer", "storage"};
constexpr std::array<const char*, 8> kVerbs = {"GET", "POST", "PUT", "DELETE", "GET", "GET", "PATCH", "GET"};
constexpr std::array<const char*, 8> kPaths = {"/api/v1/users",  "/api/v1/orders", "/login",           "/health",
                                               "/api/v2/search", "/static/app.js", "/api/v1/invoices", "/metrics"};

std::string make_line(Random& random, uint64_t line_number) {
  const uint64_t seconds = 1700000000 + line_number / 50;
  const unsigned hour = static_cast<unsigned>((seconds / 3600) % 24);
  const unsigned minute = static_cast<unsigned>((seconds / 60) % 60);
  const unsigned second = static_cast<unsigned>(seconds % 60);
  const unsigned millis = static_cast<unsigned>(random.below(1000));
  const char* level = kLevels[random.below(kLevels.size())];
  const char* component = kComponents[random.below(kComponents.size())];
  const std::string prefix = fmt::format("2024-03-{:02} {:02}:{:02}:{:02}.{:03} {:<5} [{}] ",
                                         1 + (seconds / 86400) % 28, hour, minute, second, millis, level, component);
  switch (random.below(6)) {
    // Two of the six cases, so about a third of the lines are requests, and about one request in
    // ten has status 500. C++ leaves the order in which arguments are evaluated open, so another
    // compiler may hand the same draws to different fields.
    case 0:
    case 1:
      return prefix + fmt::format("{} {} status={} duration_ms={} client=10.{}.{}.{} req_id={:016x}",
                                  kVerbs[random.below(kVerbs.size())], kPaths[random.below(kPaths.size())],
                                  random.below(10) ? 200 : 500, random.below(5000), random.below(256),
                                  random.below(256), random.below(256), random.next());
    case 2:
      return prefix + fmt::format("user {} logged in from session {:08x} after {} attempts", random.below(100000),
                                  random.next() & 0xFFFFFFFF, 1 + random.below(3));
    case 3:
      return prefix + fmt::format("query took {}.{:03} s rows={} table=orders_{} shard={}", random.below(10),
                                  random.below(1000), random.below(100000), random.below(64), random.below(16));
    case 4:
      return prefix + fmt::format("cache hit ratio {}.{:02}% evictions={} size_mb={}", random.below(100),
                                  random.below(100), random.below(1000), random.below(4096));
    default:
      return prefix + fmt::format("job {} finished in {} ms with {} warnings, next run in {} s", random.below(1000),
                                  random.below(60000), random.below(5), random.below(3600));
  }
}

}  // namespace

std::filesystem::path bench_dir() {
  const char* configured = std::getenv("QV_BENCH_DIR");
  std::filesystem::path dir = (configured && *configured) ? configured : "/tmp/qv-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path ensure_generated_log(uint64_t bytes) {
  std::filesystem::path path = bench_dir() / fmt::format("generated-{}.log", bytes);
  std::error_code ec;
  // At least `bytes` rather than exactly, since the writer below runs past the limit to finish its
  // block.
  if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) >= bytes) return path;

  // Placed in the same directory, so the rename stays within one filesystem.
  const std::filesystem::path partial = path.string() + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "cannot create %s\n", partial.c_str());
    std::exit(1);
  }
  Random random;
  std::string block;
  uint64_t written = 0;
  uint64_t line_number = 0;
  while (written < bytes) {
    block.clear();
    // A block ends with the line that takes it to 1 MiB or beyond, so the file always ends on a
    // whole line. For 16 MiB that makes 16 blocks, each at or slightly over 1 MiB.
    while (block.size() < (1u << 20)) {
      block += make_line(random, line_number++);
      block += '\n';
    }
    std::fwrite(block.data(), 1, block.size(), out);
    written += block.size();
  }
  std::fclose(out);
  std::filesystem::rename(partial, path);
  return path;
}

std::filesystem::path ensure_generated_log() {
  // A size set here also wins over quick mode. Fractions work: 0.25 asks for a quarter of kOneGiB.
  if (const char* gib = std::getenv("QV_BENCH_LOG_GIB"); gib && *gib) {
    return ensure_generated_log(static_cast<std::uint64_t>(std::atof(gib) * static_cast<double>(kOneGiB)));
  }
  return ensure_generated_log(full_or_quick(kOneGiB, kOneGiB / 64));
}

std::filesystem::path ensure_table_log(uint64_t rows) {
  std::filesystem::path path = bench_dir() / fmt::format("table-{}.log", rows);
  // Existence is enough here, because the final name appears only after the last row is written.
  if (std::filesystem::exists(path)) return path;
  // These hide the longer lists of the same names above; the `% 6` and `% 5` below must match
  // their lengths.
  static const char* const kComponents[] = {"http.server", "db.pool", "auth", "payments", "cache", "storage"};
  static const char* const kPaths[] = {"/api/v1/users", "/api/v1/orders", "/login", "/health", "/api/v2/search"};
  const std::filesystem::path partial = path.string() + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "cannot create %s\n", partial.c_str());
    std::exit(1);
  }
  for (uint64_t i = 0; i < rows; ++i) {
    // Scatters the row number so that neighbouring rows differ, with different shifts feeding
    // different fields. Row 1 gives 2654435761: millisecond 761, db.pool, /api/v2/search and
    // status 200.
    const uint64_t mix = i * 2654435761u;
    // One row per second under a fixed date, so row 86400 reads 00:00:00 again.
    fmt::print(out, "2024-03-01 {:02}:{:02}:{:02}.{:03} INFO  [{}] GET {} status={} duration_ms={}\n", (i / 3600) % 24,
               (i / 60) % 60, i % 60, mix % 1000, kComponents[mix % 6], kPaths[(mix >> 8) % 5],
               (mix >> 16) % 10 ? 200 : 500, (i * 7919 + 50000) % kTableLogDurationModulus);
  }
  std::fclose(out);
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace qv::bench
