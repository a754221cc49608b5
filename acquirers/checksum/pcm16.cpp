#include "pcm16.h"

#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void ToPcm16(const int16_t* in, int64_t count, int16_t* out) {
    std::memcpy(out, in, size_t(count) * sizeof *in);
}

void ToPcm16(const int32_t* in, int64_t count, int16_t* out) {
#pragma omp simd
    for (int64_t i = 0; i < count; ++i) out[i] = int16_t(in[i] >> 16);
}

void ToPcm16(const float* in, int64_t count, int16_t* out) {
    int64_t i = 0;
#ifdef __SSE2__
    // Rounds in the current mode (to nearest, ties to even, as lrintf) and saturates as the clip does.
    const __m128 scale = _mm_set1_ps(32768.0f);
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i), scale));
        __m128i b = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < count; ++i) {
        long v = std::lrintf(in[i] * 32768.0f);
        out[i] = int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
}
