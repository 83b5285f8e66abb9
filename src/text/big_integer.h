#pragma once
// Signed integers of unlimited size, for sort keys of numeric table cells: exact comparison and
// conversion to the nearest double. Values that fit in 64 bits stay inline (the common cell);
// larger ones live in a GMP integer.
#include <gmp.h>

#include <compare>
#include <optional>
#include <string_view>

namespace qv::text {

class BigInteger {
 public:
  BigInteger() = default;
  explicit BigInteger(__int128 value);
  BigInteger(const BigInteger& other);
  BigInteger(BigInteger&& other) noexcept;
  BigInteger& operator=(BigInteger other) noexcept;
  ~BigInteger();

  // Digits of `radix` (2..36, letters in either case), at least one, with "_" allowed between
  // digits and ignored; no sign. None for any other text.
  static std::optional<BigInteger> parse_digits(std::string_view digits, int radix);

  BigInteger negated() const;
  int sign() const;
  // The nearest double (ties to even); an infinity of the value's sign beyond the double range.
  double to_double() const;

  friend std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b);
  friend bool operator==(const BigInteger& a, const BigInteger& b) { return (a <=> b) == 0; }

 private:
  void make_big();

  int64_t small_ = 0;
  bool is_big_ = false;
  mpz_t big_;  // initialised only while is_big_
};

}  // namespace qv::text
