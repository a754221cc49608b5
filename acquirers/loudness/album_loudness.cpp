#include "album_loudness.h"

#include "gating_histogram.h"

#include <algorithm>
#include <cmath>

namespace infoglean::loudness {

std::optional<double> ReplayGainDb(double integratedLufs)
{
    if (!std::isfinite(integratedLufs))
        return std::nullopt;
    return kReplayGainReferenceLufs - integratedLufs;
}

std::optional<AlbumLoudness> MeasureAlbum(std::span<const AlbumTrack> tracks)
{
    GatingHistogram album, shortTerm;
    bool allShortTerm = true;
    double peak = 0.0;
    for (const AlbumTrack& track : tracks) {
        const auto histogram = GatingHistogram::Parse(track.histogram, track.histogramBytes);
        if (!histogram || !(track.peak >= 0.0) || !std::isfinite(track.peak))
            return std::nullopt;
        album.Merge(*histogram);
        peak = std::max(peak, track.peak);
        if (track.shortTerm == nullptr) {
            allShortTerm = false;
            continue;
        }
        const auto blocks = GatingHistogram::Parse(track.shortTerm, track.shortTermBytes);
        if (!blocks)
            return std::nullopt;
        shortTerm.Merge(*blocks);
    }
    const double lufs = album.IntegratedLoudness();
    std::optional<double> range;
    if (allShortTerm)
        range = shortTerm.LoudnessRange();
    return AlbumLoudness{lufs, ReplayGainDb(lufs), peak, range};
}

}  // namespace infoglean::loudness
