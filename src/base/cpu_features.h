#pragma once
// Which wider vector instructions this processor runs. The build targets plain x86-64 (SSE2), so
// the hot byte loops carry an AVX2 form of their own and pick it here at run time.
namespace qv {

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_AVX2_FORMS 1
inline bool has_avx2() {
  static const bool present = __builtin_cpu_supports("avx2");
  return present;
}
#endif

}  // namespace qv
