#pragma once
// Distinct types for a line's number and a byte position in the file, used from the index and the
// readers through to result rows. Mixing them up does not compile.
#include <compare>
#include <cstdint>
#include <functional>

namespace qv {

template <typename Tag>
struct Count {
  std::uint64_t value = 0;

  constexpr Count() = default;
  constexpr explicit Count(std::uint64_t v) : value(v) {}
  constexpr auto operator<=>(const Count&) const = default;

  constexpr Count operator+(std::uint64_t n) const { return Count(value + n); }
  // Saturates at 0, as line ranges are cut rather than wrapped.
  constexpr Count minus_saturating(std::uint64_t n) const { return Count(value > n ? value - n : 0); }
  // The distance to an earlier position, 0 when `earlier` lies after this one.
  constexpr std::uint64_t since(Count earlier) const { return value > earlier.value ? value - earlier.value : 0; }
};

// 0-based line number of a text source.
using LineNumber = Count<struct LineNumberTag>;
// Byte position in a log file, from its first byte.
using ByteOffset = Count<struct ByteOffsetTag>;

}  // namespace qv

template <typename Tag>
struct std::hash<qv::Count<Tag>> {
  std::size_t operator()(qv::Count<Tag> c) const noexcept { return std::hash<std::uint64_t>{}(c.value); }
};
