/*
 * Turns stored analysis results into the JSON for a track's waveform and loudness histogram. Both
 * functions look up a binary value, check its form before using it, and return nothing when it is
 * absent or malformed. The waveform is converted from floats to 16-bit samples and reordered; the
 * histogram is reduced to its filled bins plus the gate and integrated loudness.
 */
#include "track_views.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "InfogleanAcquirers.h"
#include "gating_histogram.h"

namespace cli::serve {

namespace {

// Full scale 1.0 becomes 32767 and -1.0 becomes -32767, while -1.5 is held at -32768. Clamping
// comes before the cast because converting an out-of-range double to an integer is undefined.
int16_t ToSixteenBits(float v) {
    if (!std::isfinite(v)) return 0;
    double scaled = std::round(static_cast<double>(v) * 32767.0);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

double Rounded(double v, double step) { return std::round(v / step) * step; }

}  // namespace

// The overview's slices split the whole stream into S equal parts, so a slice is F/S frames, which
// the format wants as a whole number: it is rounded, and length stays the stored slice count.
std::optional<Json> WaveformJson(const StoredResults& levels) {
    const StoredValue* value = levels.Find(RESULT_WAVEFORM);
    if (!value || value->type != VNVALUETYPE_BINARY || value->data.size() < 8) return std::nullopt;
    uint32_t channels = 0, slices = 0;
    std::memcpy(&channels, value->data.data(), 4);
    std::memcpy(&slices, value->data.data() + 4, 4);
    // These limits also keep the size arithmetic below small: at most 64 * 2^20 pairs, or 2^29
    // bytes of floats.
    if (channels == 0 || slices == 0 || channels > 64 || slices > (1u << 20)) return std::nullopt;
    const size_t pairs = size_t(channels) * slices;
    // The size must match exactly, since the copy below trusts it: 2 channels of 800 slices need 8
    // + 1600 * 8 = 12808 bytes.
    if (value->data.size() != 8 + pairs * 2 * sizeof(float)) return std::nullopt;
    std::vector<float> stored(pairs * 2);
    std::memcpy(stored.data(), value->data.data() + 8, stored.size() * sizeof(float));

    const DWORD rate = levels.Find(RESULT_SAMPLE_RATE) ? levels.Find(RESULT_SAMPLE_RATE)->Number() : 0;
    const double seconds = std::strtod(levels.Text(RESULT_DURATION_SECONDS).c_str(), nullptr);
    const double frames = std::isfinite(seconds) && seconds > 0 ? seconds * rate : 0;
    // For 4 seconds at 44100 Hz in 800 slices, 176400 / 800 = 220.5 rounds to 221. An unknown rate
    // or duration gives 0 frames, which is raised to 1.
    const long perPixel = std::max(1l, std::lround(frames / slices));

    Json data = Json::array();
    data.get_ref<Json::array_t&>().reserve(pairs * 2);
    // Stored channel after channel; the format interleaves the channels within each pixel.
    for (uint32_t s = 0; s < slices; ++s)
        for (uint32_t c = 0; c < channels; ++c) {
            // With 3 slices, slice 1 of channel 1 is pair 3 + 1 = 4, so its two floats start at
            // index 8.
            const size_t at = (size_t(c) * slices + s) * 2;
            data.push_back(ToSixteenBits(stored[at]));
            data.push_back(ToSixteenBits(stored[at + 1]));
        }
    return Json{{"version", 2},       {"channels", channels}, {"sample_rate", rate}, {"samples_per_pixel", perPixel},
                {"bits", 16},         {"length", slices},     {"data", std::move(data)}};
}

std::optional<Json> HistogramJson(const StoredResults& loudness) {
    namespace loud = infoglean::loudness;
    const StoredValue* value = loudness.Find(RESULT_GATING_HISTOGRAM);
    if (!value || value->type != VNVALUETYPE_BINARY) return std::nullopt;
    std::optional<loud::GatingHistogram> histogram = loud::GatingHistogram::Parse(value->data.data(), value->data.size());
    if (!histogram) return std::nullopt;
    Json bins = Json::array();
    uint64_t blocks = 0;
    double energy = 0;
    for (size_t i = 0; i < histogram->Bins().size(); ++i) {
        const loud::GatingHistogram::Bin& bin = histogram->Bins()[i];
        // Empty bins are left out, so a reader must place each entry by its loudness, not by its
        // position.
        if (bin.blocks == 0) continue;
        blocks += bin.blocks;
        // Energy is summed and turned into loudness only after averaging, because loudness is
        // logarithmic and can't be averaged directly.
        energy += bin.energy;
        // Bins are a tenth of a unit wide, so index 25 is 2.5 above the absolute gate.
        bins.push_back({Rounded(loud::kAbsoluteGateLufs + static_cast<double>(i) / 10.0, 0.1), bin.blocks});
    }
    Json out = {{"absoluteGateLUFS", loud::kAbsoluteGateLufs}, {"blocks", blocks}};
    // Blocks above the absolute gate, their mean, 10 LU below it: where BS.1770 puts the relative gate.
    if (blocks > 0) out["relativeGateLUFS"] = Rounded(loud::EnergyToLoudness(energy / double(blocks)) - 10.0, 0.01);
    else out["relativeGateLUFS"] = nullptr;
    // JSON has no infinity or NaN, so a non-finite result is sent as null.
    const double integrated = histogram->IntegratedLoudness();
    out["integratedLUFS"] = std::isfinite(integrated) ? Json(Rounded(integrated, 0.01)) : Json(nullptr);
    out["bins"] = std::move(bins);
    return out;
}

}  // namespace cli::serve
