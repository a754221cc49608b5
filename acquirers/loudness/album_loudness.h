// Album loudness from stored track results, without decoding the tracks again: the tracks' gating
// histograms ("GatingHistogram") are merged and gated as one programme; the album peak is the
// largest of the tracks' peaks ("TrackPeak").
#ifndef INFOGLEAN_LOUDNESS_ALBUM_LOUDNESS_H
#define INFOGLEAN_LOUDNESS_ALBUM_LOUDNESS_H

#include <cstddef>
#include <optional>
#include <span>

namespace infoglean::loudness {

// ReplayGain 2.0 brings programmes to this loudness.
inline constexpr double kReplayGainReferenceLufs = -18.0;

struct AlbumTrack {
    const void* histogram;      // a stored "GatingHistogram" value
    std::size_t histogramBytes;
    double peak;                // the track's "TrackPeak", a ratio of full scale
    const void* shortTerm = nullptr;  // its "ShortTermHistogram"; null when none is stored
    std::size_t shortTermBytes = 0;
};

struct AlbumLoudness {
    double integratedLufs;        // -inf when no block of any track passes the gates
    std::optional<double> gainDb; // ReplayGain album gain; none for silence
    double peak;                  // ratio of full scale
    std::optional<double> rangeLu; // loudness range; none when a track has no short-term histogram
};

// The loudness range is that of the tracks' short-term blocks together, as of one programme.
// Nothing when a track's histogram (either) is malformed (GatingHistogram::Parse tells which) or a peak is
// negative or not a number.
std::optional<AlbumLoudness> MeasureAlbum(std::span<const AlbumTrack> tracks);

// ReplayGain 2.0 gain for a loudness; none for -inf.
std::optional<double> ReplayGainDb(double integratedLufs);

}  // namespace infoglean::loudness

#endif
