// The K-weighting of loudness measurement: a high-frequency shelf followed by a high-pass, each a
// biquad, with coefficients computed for the stream's own sample rate from the analogue prototype
// (so 44.1 kHz, 96 kHz or 8 kHz are weighted as faithfully as 48 kHz).
#ifndef INFOGLEAN_LOUDNESS_K_WEIGHTING_H
#define INFOGLEAN_LOUDNESS_K_WEIGHTING_H

#include <cstddef>

namespace infoglean::loudness {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
    double b0, b1, b2, a1, a2;
};

struct KWeighting {
    Biquad shelf;
    Biquad highPass;
};

KWeighting KWeightingFor(double sampleRate);

// The state of both stages in direct form I, per channel: the last two inputs, shelf outputs and
// high-pass outputs (the high-pass's inputs are the shelf's outputs).
inline constexpr std::size_t kKWeightingState = 6;

}  // namespace infoglean::loudness

#endif
