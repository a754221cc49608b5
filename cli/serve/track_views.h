// The stored overviews of one track as players and charts read them: the Levels waveform in the
// audiowaveform JSON format (which peaks.js and similar players load), and the Loudness gating
// histogram as the distribution of its 400 ms blocks with the gates marked. Both are validated:
// a tampered value gives nothing rather than a crash or a wrong chart.
#pragma once

#include <optional>
#include <string>

#include "result_views.h"
#include "stored_results.h"

namespace cli::serve {

// {"version": 2, "channels": C, "sample_rate": R, "samples_per_pixel": N, "bits": 16,
//  "length": S, "data": [min, max per channel, per slice …]}. Nothing when the levels results hold
// no well-formed Waveform.
std::optional<Json> WaveformJson(const StoredResults& levels);

// {"absoluteGateLUFS": -70, "relativeGateLUFS": G, "integratedLUFS": L, "blocks": N,
//  "bins": [[lufs, blocks] …]}. Nothing when the loudness results hold no well-formed histogram.
std::optional<Json> HistogramJson(const StoredResults& loudness);

}  // namespace cli::serve
