// Samples as 16-bit integers the way ffmpeg's conversion makes them: deeper integers keep their
// top 16 bits (truncated), float is scaled by 2^15, rounded to nearest (ties to even) and clipped.
#pragma once

#include <cstdint>

void ToPcm16(const int16_t* in, int64_t count, int16_t* out);
void ToPcm16(const int32_t* in, int64_t count, int16_t* out);
void ToPcm16(const float* in, int64_t count, int16_t* out);
