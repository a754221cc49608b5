// Stored values as the commands use them, each checked first: a prefix that was damaged or
// tampered with gets a message naming the value and what is wrong with it, never a crash, a hang
// or a figure made of garbage. Sizes are computed in 64 bits, so no header can make them wrap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "InfogleanAcquirers.h"
#include "stored_results.h"

namespace cli {

// The Levels acquirer's waveform overview: per channel, slices × (minimum, maximum).
struct Waveform {
    uint32_t channels = 0, slices = 0;
    std::vector<float> pairs;
    float Min(uint32_t c, uint32_t s) const { return pairs[(size_t(c) * slices + s) * 2]; }
    float Max(uint32_t c, uint32_t s) const { return pairs[(size_t(c) * slices + s) * 2 + 1]; }
};

// The longest duration taken as true: 2^31 seconds (68 years), what a LONG of seconds holds.
inline constexpr double kLongestSeconds = 2147483648.0;

// Each returns the value, or nothing with `problem` saying which value is wrong and how
// ("stored DurationSeconds \"inf\" is not a duration in seconds"). A missing value is a problem too.

// A duration in seconds: a decimal string, finite, from 0 to kLongestSeconds.
std::optional<double> CheckedSeconds(const StoredResults& results, const char* name, std::string& problem);
// A peak as a ratio of full scale: a decimal string, finite, not negative.
std::optional<double> CheckedPeak(const StoredResults& results, const char* name, std::string& problem);
// A loudness in LUFS (or a range in LU, from 0): a decimal string, finite and within ±1000, beyond
// what any sample format reaches; a loudness may also be "-inf", what a silent file measures.
std::optional<double> CheckedLoudness(const StoredResults& results, const char* name, std::string& problem);
std::optional<double> CheckedRange(const StoredResults& results, const char* name, std::string& problem);
// The waveform: binary, a header of channels and slices, and exactly the pairs it announces.
std::optional<Waveform> CheckedWaveform(const StoredResults& results, std::string& problem);
// The gating histogram (or the short-term one, RESULT_SHORT_TERM_HISTOGRAM, in the same layout):
// binary, in the layout the album measurement reads (version, records in rising bins, each bin's
// mean inside it).
const StoredValue* CheckedHistogram(const StoredResults& results, std::string& problem,
                                    const char* name = RESULT_GATING_HISTOGRAM);

}  // namespace cli
