#include "text/big_integer.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace qv::text {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

void set_from_i128(mpz_t target, __int128 value) {
  const bool negative = value < 0;
  unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
               : static_cast<unsigned __int128>(value);
  const uint64_t words[2] = {static_cast<uint64_t>(magnitude), static_cast<uint64_t>(magnitude >> 64)};
  mpz_import(target, 2, -1, sizeof(uint64_t), 0, 0, words);
  if (negative) mpz_neg(target, target);
}

}  // namespace

BigInteger::BigInteger(__int128 value) {
  if (value >= std::numeric_limits<int64_t>::min() && value <= std::numeric_limits<int64_t>::max()) {
    small_ = static_cast<int64_t>(value);
    return;
  }
  is_big_ = true;
  mpz_init(big_);
  set_from_i128(big_, value);
}

BigInteger::BigInteger(const BigInteger& other) : small_(other.small_), is_big_(other.is_big_) {
  if (is_big_) mpz_init_set(big_, other.big_);
}

BigInteger::BigInteger(BigInteger&& other) noexcept : small_(other.small_), is_big_(other.is_big_) {
  if (is_big_) {
    // An mpz_t is a one-element array of a struct of plain fields: moving it is a copy of
    // the struct, after which the source must not free the limbs.
    big_[0] = other.big_[0];
    other.is_big_ = false;
  }
}

BigInteger& BigInteger::operator=(BigInteger other) noexcept {
  std::swap(small_, other.small_);
  std::swap(is_big_, other.is_big_);
  std::swap(big_[0], other.big_[0]);
  return *this;
}

BigInteger::~BigInteger() {
  if (is_big_) mpz_clear(big_);
}

void BigInteger::make_big() {
  if (is_big_) return;
  mpz_init_set_si(big_, small_);
  is_big_ = true;
}

std::optional<BigInteger> BigInteger::parse_digits(std::string_view digits, int radix) {
  if (digits.empty() || digits.front() == '_') return std::nullopt;
  std::string clean;
  clean.reserve(digits.size());
  for (char c : digits) {
    if (c == '_') continue;
    if (digit_value(c) >= radix) return std::nullopt;
    clean.push_back(c);
  }
  if (clean.empty()) return std::nullopt;
  // Up to 15 hex or 62 binary digits fit inline without GMP.
  const size_t bits_per_digit = radix == 16 ? 4 : radix == 2 ? 1 : 6;
  BigInteger result;
  if (clean.size() * bits_per_digit < 63) {
    for (char c : clean) result.small_ = result.small_ * radix + digit_value(c);
    return result;
  }
  result.is_big_ = true;
  mpz_init(result.big_);
  // The digits are checked above, so GMP (which would skip white space) sees only digits.
  mpz_set_str(result.big_, clean.c_str(), radix);
  return result;
}

BigInteger BigInteger::negated() const {
  BigInteger result(*this);
  if (!result.is_big_ && result.small_ == std::numeric_limits<int64_t>::min()) result.make_big();
  if (result.is_big_) mpz_neg(result.big_, result.big_);
  else result.small_ = -result.small_;
  return result;
}

int BigInteger::sign() const {
  if (is_big_) return mpz_sgn(big_);
  return (small_ > 0) - (small_ < 0);
}

double BigInteger::to_double() const {
  if (!is_big_) return static_cast<double>(small_);  // rounds to nearest, ties to even
  const size_t bits = mpz_sizeinbase(big_, 2);
  if (bits <= 64) {
    mpz_t magnitude;
    mpz_init(magnitude);
    mpz_abs(magnitude, big_);
    uint64_t word = 0;
    mpz_export(&word, nullptr, -1, sizeof word, 0, 0, magnitude);
    mpz_clear(magnitude);
    const double value = static_cast<double>(word);
    return mpz_sgn(big_) < 0 ? -value : value;
  }
  // Keep the top 64 bits and fold every lower bit into one sticky bit, so that the hardware's
  // rounding of the 64-bit word is the rounding of the whole value.
  const mp_bitcnt_t shift = bits - 64;
  mpz_t top;
  mpz_init(top);
  mpz_abs(top, big_);
  const bool sticky = mpz_scan1(top, 0) < shift;
  mpz_tdiv_q_2exp(top, top, shift);
  uint64_t word = 0;
  mpz_export(&word, nullptr, -1, sizeof word, 0, 0, top);
  mpz_clear(top);
  if (sticky) word |= 1;
  const double value = std::ldexp(static_cast<double>(word), static_cast<int>(std::min<mp_bitcnt_t>(shift, 4096)));
  return mpz_sgn(big_) < 0 ? -value : value;
}

std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b) {
  if (!a.is_big_ && !b.is_big_) return a.small_ <=> b.small_;
  int c;
  if (a.is_big_ && b.is_big_) c = mpz_cmp(a.big_, b.big_);
  else if (a.is_big_) c = mpz_cmp_si(a.big_, b.small_);
  else c = -mpz_cmp_si(b.big_, a.small_);
  return c <=> 0;
}

}  // namespace qv::text
