// Times in the engine are DirectShow's: 100-nanosecond units.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace media {

inline constexpr AVRational kTimeBase100ns{1, 10000000};
inline constexpr int64_t kUnitsPerSecond = 10000000;

inline int64_t to_100ns(int64_t value, AVRational time_base) {
    return av_rescale_q(value, time_base, kTimeBase100ns);
}

inline int64_t from_100ns(int64_t value, AVRational time_base) {
    return av_rescale_q(value, kTimeBase100ns, time_base);
}

// Time of a sample count at a rate, rounded down.
inline int64_t samples_to_100ns(int64_t samples, int rate) {
    return rate > 0 ? av_rescale(samples, kUnitsPerSecond, rate) : 0;
}

}  // namespace media
