/*
 * Does integer arithmetic on a value that is either an inline int64_t or, while is_big_ is set, a
 * GMP integer it owns. The operators try the 64-bit form first and fall back to combine, which
 * views both operands as GMP integers through Operand, runs one GMP function into a fresh result
 * and passes that to adopt, which goes back to the inline form when the value fits. transform does
 * the same for one operand. Code that initialises, moves or clears big_ must keep is_big_ in step,
 * since the destructor frees the limbs by that flag alone.
 */
#include "text/big_integer.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace qv::text {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Exceeds every radix up to 36, so the single test against the radix in parse_digits also
  // rejects characters that are no digits.
  return 99;
}

// The target must already be initialised. mpz_import reads unsigned words, here the low one first,
// so the sign is applied afterwards.
void set_from_i128(mpz_t target, __int128 value) {
  const bool negative = value < 0;
  // Negating in the unsigned type is defined for the most negative value too, whose magnitude
  // 2^127 no __int128 can hold.
  unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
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
  // Allocates limbs of its own, so that each copy can clear its integer independently.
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

// The parameter is already a copy or a moved value, so swapping cannot fail; its destructor then
// frees the limbs this object held before. Assigning a value to itself works for the same reason.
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
  // Six bits bound a digit of any radix up to 36, so 10 decimal digits (60 bits) are read inline
  // while 11 go to GMP, even when the value would fit in 64 bits. The large form can therefore
  // hold a small number or zero, and the other methods must not infer the size from is_big_.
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
  // The minimum of int64_t has no 64-bit negation, so it moves to GMP first and becomes 2^63
  // there.
  if (!result.is_big_ && result.small_ == std::numeric_limits<int64_t>::min()) result.make_big();
  if (result.is_big_)
    mpz_neg(result.big_, result.big_);
  else
    result.small_ = -result.small_;
  return result;
}

int BigInteger::sign() const {
  if (is_big_) return mpz_sgn(big_);
  return (small_ > 0) - (small_ < 0);
}

double BigInteger::to_double() const {
  if (!is_big_) return static_cast<double>(small_);  // rounds to nearest, ties to even
  const size_t bits = mpz_sizeinbase(big_, 2);
  // A magnitude of up to 64 bits fits one word exactly, so the conversion to double is the only
  // rounding.
  if (bits <= 64) {
    mpz_t magnitude;
    mpz_init(magnitude);
    mpz_abs(magnitude, big_);
    // mpz_export writes no word for a zero, so this initial value is then the result.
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
  // The lowest set bit lies below the shift exactly when the shift drops something other than
  // zeros.
  const bool sticky = mpz_scan1(top, 0) < shift;
  mpz_tdiv_q_2exp(top, top, shift);
  uint64_t word = 0;
  mpz_export(&word, nullptr, -1, sizeof word, 0, 0, top);
  mpz_clear(top);
  // For 2^64 + 2^11 + 1 the shift is 1 and the word 2^63 + 2^10, a tie that would round down to
  // even; the sticky bit lifts it above the tie, and the result is 2^64 + 2^12, the nearest
  // double.
  if (sticky) word |= 1;
  // The cap keeps the shift within int. The word is at least 2^63, so a shift of 4096 already
  // gives infinity and larger ones change nothing.
  const double value = std::ldexp(static_cast<double>(word), static_cast<int>(std::min<mp_bitcnt_t>(shift, 4096)));
  return mpz_sgn(big_) < 0 ? -value : value;
}

// A read-only GMP view of a value: the value's own integer when it is large, else a temporary.
class BigInteger::Operand {
 public:
  explicit Operand(const BigInteger& value) {
    if (value.is_big_) {
      // Borrowed, not copied: the value must outlive this view and stay unchanged meanwhile.
      view_ = value.big_;
    } else {
      mpz_init_set_si(temporary_, value.small_);
      owns_temporary_ = true;
      view_ = temporary_;
    }
  }
  // A copy would point into the other object's temporary and clear the same limbs a second time.
  Operand(const Operand&) = delete;
  Operand& operator=(const Operand&) = delete;
  ~Operand() {
    if (owns_temporary_) mpz_clear(temporary_);
  }
  mpz_srcptr get() const { return view_; }

 private:
  mpz_srcptr view_ = nullptr;
  mpz_t temporary_;
  bool owns_temporary_ = false;
};

// Takes ownership on both paths, by clearing the integer or by keeping its limbs, so the caller
// must not clear it afterwards.
BigInteger BigInteger::adopt(mpz_t value) {
  BigInteger result;
  if (mpz_fits_slong_p(value)) {
    result.small_ = mpz_get_si(value);
    mpz_clear(value);
  } else {
    result.is_big_ = true;
    result.big_[0] = value[0];  // the limbs now belong to `result`
  }
  return result;
}

// The operation writes into a separate integer and only reads the operands, so a and b may be the
// same object.
template <typename Operation>
BigInteger BigInteger::combine(const BigInteger& a, const BigInteger& b, Operation operation) {
  const Operand x(a);
  const Operand y(b);
  mpz_t result;
  mpz_init(result);
  operation(result, x.get(), y.get());
  return adopt(result);
}

BigInteger operator+(const BigInteger& a, const BigInteger& b) {
  int64_t sum;
  // The largest int64_t plus 1 overflows here and goes to combine, which returns 2^63 in the large
  // form.
  if (!a.is_big_ && !b.is_big_ && !__builtin_add_overflow(a.small_, b.small_, &sum)) return BigInteger(sum);
  return BigInteger::combine(a, b, mpz_add);
}

BigInteger operator-(const BigInteger& a, const BigInteger& b) {
  int64_t difference;
  if (!a.is_big_ && !b.is_big_ && !__builtin_sub_overflow(a.small_, b.small_, &difference)) {
    return BigInteger(difference);
  }
  return BigInteger::combine(a, b, mpz_sub);
}

BigInteger operator*(const BigInteger& a, const BigInteger& b) {
  int64_t product;
  if (!a.is_big_ && !b.is_big_ && !__builtin_mul_overflow(a.small_, b.small_, &product)) {
    return BigInteger(product);
  }
  return BigInteger::combine(a, b, mpz_mul);
}

BigInteger operator&(const BigInteger& a, const BigInteger& b) {
  // Needs no overflow check: the 64-bit result, sign-extended, equals the result on the infinitely
  // extended operands.
  if (!a.is_big_ && !b.is_big_) return BigInteger(a.small_ & b.small_);
  return BigInteger::combine(a, b, mpz_and);
}

BigInteger operator|(const BigInteger& a, const BigInteger& b) {
  if (!a.is_big_ && !b.is_big_) return BigInteger(a.small_ | b.small_);
  return BigInteger::combine(a, b, mpz_ior);
}

BigInteger operator^(const BigInteger& a, const BigInteger& b) {
  if (!a.is_big_ && !b.is_big_) return BigInteger(a.small_ ^ b.small_);
  return BigInteger::combine(a, b, mpz_xor);
}

// -7 divided by 2 gives -3, and remainder gives -1. Small values go through GMP as well, which
// covers the one quotient that overflows 64 bits, the minimum divided by -1.
BigInteger BigInteger::quotient(const BigInteger& dividend, const BigInteger& divisor) {
  return combine(dividend, divisor, mpz_tdiv_q);
}

BigInteger BigInteger::remainder(const BigInteger& dividend, const BigInteger& divisor) {
  return combine(dividend, divisor, mpz_tdiv_r);
}

BigInteger BigInteger::gcd(const BigInteger& a, const BigInteger& b) { return combine(a, b, mpz_gcd); }

template <typename Operation>
BigInteger BigInteger::transform(Operation operation) const {
  const Operand value(*this);
  mpz_t result;
  mpz_init(result);
  operation(result, value.get());
  return adopt(result);
}

// An exponent of 0 gives 1, for a zero base too.
BigInteger BigInteger::pow(uint64_t exponent) const {
  return transform([exponent](mpz_ptr result, mpz_srcptr base) { mpz_pow_ui(result, base, exponent); });
}

BigInteger BigInteger::shifted_left(uint64_t bits) const {
  return transform([bits](mpz_ptr result, mpz_srcptr value) { mpz_mul_2exp(result, value, bits); });
}

// Flooring matters for negative values: -5 shifted by 1 gives -3, where truncation would give -2.
BigInteger BigInteger::shifted_right(uint64_t bits) const {
  return transform([bits](mpz_ptr result, mpz_srcptr value) { mpz_fdiv_q_2exp(result, value, bits); });
}

BigInteger BigInteger::sqrt_floor() const { return transform(mpz_sqrt); }

BigInteger BigInteger::abs() const { return sign() < 0 ? negated() : *this; }

uint64_t BigInteger::bit_length() const {
  // mpz_sizeinbase reports 1 for zero, so zero is answered separately.
  if (sign() == 0) return 0;
  const Operand value(*this);
  return mpz_sizeinbase(value.get(), 2);
}

std::optional<uint64_t> BigInteger::to_u64() const {
  // The sign is tested on its own because bit_length measures the magnitude: -1 has length 1 and
  // would otherwise pass.
  if (sign() < 0 || bit_length() > 64) return std::nullopt;
  if (!is_big_) return static_cast<uint64_t>(small_);
  uint64_t word = 0;
  mpz_export(&word, nullptr, -1, sizeof word, 0, 0, big_);
  return word;
}

std::optional<__int128> BigInteger::to_i128() const {
  if (!is_big_) return small_;
  if (bit_length() > 127) return std::nullopt;
  uint64_t words[2] = {0, 0};
  mpz_export(words, nullptr, -1, sizeof(uint64_t), 0, 0, big_);
  const auto magnitude = static_cast<__int128>((static_cast<unsigned __int128>(words[1]) << 64) | words[0]);
  return mpz_sgn(big_) < 0 ? -magnitude : magnitude;
}

std::string BigInteger::to_string(int radix) const {
  const Operand value(*this);
  // mpz_get_str writes lower-case letters for a positive radix and upper case for a negative one.
  std::vector<char> buffer(mpz_sizeinbase(value.get(), radix) + 2);
  // The two extra bytes in the buffer hold the sign and the terminating zero, which mpz_sizeinbase
  // does not count.
  mpz_get_str(buffer.data(), radix <= 10 ? radix : -radix, value.get());
  return std::string(buffer.data());
}

std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b) {
  if (!a.is_big_ && !b.is_big_) return a.small_ <=> b.small_;
  // Mixed forms are compared by value, since a large form may hold a small number. GMP takes the
  // large operand first, so the result is negated when that operand is b.
  int c;
  if (a.is_big_ && b.is_big_)
    c = mpz_cmp(a.big_, b.big_);
  else if (a.is_big_)
    c = mpz_cmp_si(a.big_, b.small_);
  else
    c = -mpz_cmp_si(b.big_, a.small_);
  return c <=> 0;
}

}  // namespace qv::text
