// Eight floats at a time, with the compiler's vector extensions: the loudness loops that the
// vectoriser cannot find by itself (max reductions, several phases sharing their loads).
#ifndef INFOGLEAN_LOUDNESS_VECTOR_OPS_H
#define INFOGLEAN_LOUDNESS_VECTOR_OPS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
// One build runs everywhere and uses AVX2 and FMA where the processor has them. Not under the
// sanitizers: ThreadSanitizer instruments the clones' resolver, which the loader runs before the
// sanitizer's runtime is up.
#define INFOGLEAN_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define INFOGLEAN_VECTOR_CLONES
#endif

namespace infoglean::loudness::vec {

typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
inline constexpr std::size_t kLanes = 8;

inline F8 Load(const float* p)
{
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline F8 Abs(F8 v)
{
    I8 bits;
    std::memcpy(&bits, &v, sizeof v);
    bits &= 0x7FFFFFFF;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline F8 Max(F8 a, F8 b) { return a > b ? a : b; }

inline float HorizontalMax(F8 v)
{
    float m = v[0];
    for (std::size_t i = 1; i < kLanes; ++i)
        m = std::max(m, v[i]);
    return m;
}

}  // namespace infoglean::loudness::vec

#endif
