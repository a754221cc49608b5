/*
 * Turns loudness figures into exact tag texts and, for Opus in Header mode, a new header gain.
 * PlanGains takes reference minus measured loudness, lets PreventClipping lower it, and then
 * writes either R128 integers or ReplayGain text. Nothing here touches a file.
 */
#include "gain_tags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli::tagging {

namespace {

// The Ogg Opus mapping puts R128 gains against EBU R128's programme loudness.
constexpr double kR128ReferenceLufs = -23.0;

// The format must take exactly one double; text beyond 47 characters is cut, not overrun.
std::string Format(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The gain, lowered when the peak would pass the ceiling after it; says so in notes.
double PreventClipping(double gainDb, double peak, const GainOptions& options, const char* which,
                       std::vector<std::string>& notes) {
    // A peak of zero has no logarithm, so silence keeps its gain.
    if (!options.clipMaxDbtp || !(peak > 0)) return gainDb;
    // A peak of 0.5 is about -6.02 dBTP; under a ceiling of -1 the gain may be at most +5.02 dB,
    // so +6.20 is lowered.
    const double highest = *options.clipMaxDbtp - 20.0 * std::log10(peak);
    if (gainDb <= highest) return gainDb;
    notes.push_back(std::string(which) + " gain lowered from " + Format("%+.2f", gainDb) + " to " +
                    Format("%+.2f", highest) + " dB to keep the peak at " + Format("%.2f", *options.clipMaxDbtp) +
                    " dBTP");
    return highest;
}

}  // namespace

// Every key PlanGains can emit must be listed, or reading back would miss it and AlreadyTagged
// would not match.
const std::vector<std::string>& OurKeys() {
    static const std::vector<std::string> keys = {
        "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK",
        "REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_TRACK_RANGE", "REPLAYGAIN_ALBUM_RANGE",
        "R128_TRACK_GAIN", "R128_ALBUM_GAIN"};
    return keys;
}

// Negative zero equals 0, so it prints as "0.00 dB" without a minus sign.
std::string GainText(double db) { return Format("%.2f dB", db == 0 ? 0.0 : db); }
std::string PeakText(double ratio) { return Format("%.6f", ratio); }

int R128Gain(double db) {
    // -4.36 dB is -1116.16 steps and gives -1116; +130 dB would be 33280 and is held at 32767.
    return static_cast<int>(std::clamp(std::lround(db * 256.0), -32768L, 32767L));
}

GainPlan PlanGains(const LoudnessFigures& f, const GainOptions& options, bool isOpus, int headerGainNow) {
    GainPlan plan;
    const bool r128 = isOpus && options.opus != OpusMode::ReplayGain;
    const double reference = r128 ? kR128ReferenceLufs : options.targetLufs;
    const double trackLufs = r128 && f.trackLufsFine ? *f.trackLufsFine : f.trackLufs;
    const double trackGain = PreventClipping(reference - trackLufs, f.trackPeak, options, "track", plan.notes);
    std::optional<double> albumGain;
    // An album gain needs both loudness and peak; otherwise no album tags are planned.
    if (f.albumLufs && f.albumPeak)
        albumGain = PreventClipping(reference - *f.albumLufs, *f.albumPeak, options, "album", plan.notes);

    if (r128) {
        // The stored loudness was measured through the header gain as found, so a new header gain
        // shifts everything relative to it by the change.
        int shift = 0;
        if (options.opus == OpusMode::Header) {
            const int carried = R128Gain(albumGain ? *albumGain : trackGain);
            plan.opusHeaderGain = std::clamp(headerGainNow + carried, -32768, 32767);
            // Taken after clamping, so the tags keep what the header could not hold. From 256 with
            // an album gain of 512, the header becomes 768 and the album tag 0. From 32700 it
            // stops at 32767, shift is 67 and the album tag keeps 445.
            shift = *plan.opusHeaderGain - headerGainNow;
        }
        plan.tags.push_back({"R128_TRACK_GAIN", std::to_string(R128Gain(trackGain) - shift)});
        if (albumGain) plan.tags.push_back({"R128_ALBUM_GAIN", std::to_string(R128Gain(*albumGain) - shift)});
        return plan;
    }
    plan.tags.push_back({"REPLAYGAIN_TRACK_GAIN", GainText(trackGain)});
    plan.tags.push_back({"REPLAYGAIN_TRACK_PEAK", PeakText(f.trackPeak)});
    if (albumGain) {
        plan.tags.push_back({"REPLAYGAIN_ALBUM_GAIN", GainText(*albumGain)});
        plan.tags.push_back({"REPLAYGAIN_ALBUM_PEAK", PeakText(*f.albumPeak)});
    }
    if (options.extra) {
        plan.tags.push_back({"REPLAYGAIN_REFERENCE_LOUDNESS", Format("%.2f LUFS", options.targetLufs)});
        if (f.trackRangeLu) plan.tags.push_back({"REPLAYGAIN_TRACK_RANGE", Format("%.2f LU", *f.trackRangeLu)});
        if (f.albumRangeLu) plan.tags.push_back({"REPLAYGAIN_ALBUM_RANGE", Format("%.2f LU", *f.albumRangeLu)});
        else if (f.albumLufs)
            plan.notes.push_back("no REPLAYGAIN_ALBUM_RANGE: a track of the album was scanned before "
                                 "loudness range was stored for albums (`infoglean scan --force --acquirer Loudness` "
                                 "on the album stores it)");
    }
    return plan;
}

}  // namespace cli::tagging
