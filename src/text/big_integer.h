#pragma once
// Signed integers of unlimited size: sort keys of numeric table cells (exact comparison,
// conversion to the nearest double) and exact arithmetic on wide captured values. Values that fit
// in 64 bits stay inline (the common cell); larger ones live in a GMP integer.
#include <gmp.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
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
  BigInteger abs() const;
  int sign() const;
  // Bits of the magnitude; 0 for zero.
  uint64_t bit_length() const;
  // The nearest double (ties to even); an infinity of the value's sign beyond the double range.
  double to_double() const;
  // The value when it lies in the range of the type, else none.
  std::optional<uint64_t> to_u64() const;
  std::optional<__int128> to_i128() const;
  // "-" for a negative value, then the digits of the magnitude in `radix` (2..36), letters upper case.
  std::string to_string(int radix = 10) const;

  friend BigInteger operator+(const BigInteger& a, const BigInteger& b);
  friend BigInteger operator-(const BigInteger& a, const BigInteger& b);
  friend BigInteger operator*(const BigInteger& a, const BigInteger& b);
  // Quotient rounded toward zero and the remainder with the sign of the dividend; the divisor
  // must not be zero.
  static BigInteger quotient(const BigInteger& dividend, const BigInteger& divisor);
  static BigInteger remainder(const BigInteger& dividend, const BigInteger& divisor);
  BigInteger pow(uint64_t exponent) const;
  // Bitwise operations as on an infinitely sign-extended two's complement form.
  friend BigInteger operator&(const BigInteger& a, const BigInteger& b);
  friend BigInteger operator|(const BigInteger& a, const BigInteger& b);
  friend BigInteger operator^(const BigInteger& a, const BigInteger& b);
  // The magnitude shifted left with the sign kept (a multiplication by 2^bits).
  BigInteger shifted_left(uint64_t bits) const;
  // Division by 2^bits rounded toward minus infinity.
  BigInteger shifted_right(uint64_t bits) const;
  // Floor of the square root; the value must not be negative.
  BigInteger sqrt_floor() const;
  // Greatest common divisor of the magnitudes (gcd(a, 0) is |a|).
  static BigInteger gcd(const BigInteger& a, const BigInteger& b);

  friend std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b);
  friend bool operator==(const BigInteger& a, const BigInteger& b) { return (a <=> b) == 0; }

 private:
  class Operand;
  void make_big();
  // Takes over an initialised GMP integer, keeping the value inline when it fits.
  static BigInteger adopt(mpz_t value);
  template <typename Operation>
  static BigInteger combine(const BigInteger& a, const BigInteger& b, Operation operation);
  template <typename Operation>
  BigInteger transform(Operation operation) const;

  int64_t small_ = 0;
  bool is_big_ = false;
  mpz_t big_;  // initialised only while is_big_
};

}  // namespace qv::text
