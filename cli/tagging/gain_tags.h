// The tags a file is to carry, worked out from its stored loudness figures (and its album's): the
// ReplayGain pair per track and album, the Opus R128 gains, and what clip prevention lowered.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli::tagging {

// Where Opus players look for the gain; they disagree, so the user chooses.
enum class OpusMode {
    R128,    // R128_TRACK_GAIN / R128_ALBUM_GAIN, Q7.8 integers against -23 LUFS
    Header,  // the header's output gain carries the album gain; the R128 tags are relative to it
    ReplayGain,  // REPLAYGAIN_* as in Vorbis
};

struct GainOptions {
    double targetLufs = -18.0;              // ReplayGain reference loudness
    std::optional<double> clipMaxDbtp;      // clip prevention: peak x gain at or under this
    bool extra = false;                     // reference loudness and loudness range too
    OpusMode opus = OpusMode::R128;
};

// What the stored results say of a track and of the album it was grouped in.
struct LoudnessFigures {
    double trackLufs = 0;
    // The same from the track's own gating histogram, unrounded: the R128 gains step by 1/256 dB,
    // finer than the two decimals trackLufs is stored with. None when no histogram agrees with it.
    std::optional<double> trackLufsFine;
    double trackPeak = 0;                  // true peak, ratio of full scale
    std::optional<double> trackRangeLu;    // loudness range, when stored
    std::optional<double> albumLufs;       // none when the album could not be measured (or is silent)
    std::optional<double> albumPeak;
    std::optional<double> albumRangeLu;    // none when a track of the album has no short-term histogram
};

// How the keys are spelt, per container's custom.
struct WriteStyle {
    bool lowercase = false;   // key case where players want it so (MP4 freeform keys are always lower case)
    int id3v2Version = 4;     // 3 or 4
};

struct TagValue {
    std::string key;  // upper case, as the Xiph and ID3 customs have it
    std::string value;
};

struct GainPlan {
    std::vector<TagValue> tags;           // to be present with exactly these values
    std::optional<int> opusHeaderGain;    // Q7.8, for OpusMode::Header
    std::vector<std::string> notes;       // "track gain lowered from +6.20 to +4.80 dB to keep the peak at -1 dBTP"
};

// Every key this program writes or removes; others' tags are left alone.
const std::vector<std::string>& OurKeys();

// Plan for a file; isOpus chooses the Opus forms. headerGainNow is the Opus header's output gain
// as found (Q7.8): the stored loudness was measured with it applied.
GainPlan PlanGains(const LoudnessFigures& figures, const GainOptions& options, bool isOpus, int headerGainNow);

// "-4.36 dB", "0.428600", "-18.00 LUFS"; R128 gains as decimal integers.
std::string GainText(double db);
std::string PeakText(double ratio);
int R128Gain(double db);  // rounded Q7.8, clamped to a signed 16-bit value

}  // namespace cli::tagging
