#include "k_weighting.h"

#include <cmath>
#include <numbers>

namespace infoglean::loudness {

KWeighting KWeightingFor(double sampleRate)
{
    KWeighting k{};
    const double pi = std::numbers::pi;

    // The shelf models the acoustic effect of the head: about +4 dB above 1.5 kHz.
    {
        const double f0 = 1681.974450955533;
        const double gainDb = 3.999843853973347;
        const double q = 0.7071752369554196;
        const double kk = std::tan(pi * f0 / sampleRate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + kk / q + kk * kk;
        k.shelf.b0 = (vh + vb * kk / q + kk * kk) / a0;
        k.shelf.b1 = 2.0 * (kk * kk - vh) / a0;
        k.shelf.b2 = (vh - vb * kk / q + kk * kk) / a0;
        k.shelf.a1 = 2.0 * (kk * kk - 1.0) / a0;
        k.shelf.a2 = (1.0 - kk / q + kk * kk) / a0;
    }
    // The high-pass (revised low-frequency B-curve) cuts below about 38 Hz.
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double kk = std::tan(pi * f0 / sampleRate);
        const double a0 = 1.0 + kk / q + kk * kk;
        k.highPass.b0 = 1.0;
        k.highPass.b1 = -2.0;
        k.highPass.b2 = 1.0;
        k.highPass.a1 = 2.0 * (kk * kk - 1.0) / a0;
        k.highPass.a2 = (1.0 - kk / q + kk * kk) / a0;
    }
    return k;
}

}  // namespace infoglean::loudness
