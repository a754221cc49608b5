// The loudness figures each file is tagged with: its own stored ones and its album's, measured
// from the tracks' stored gating histograms without decoding. Each folder given is an album; the
// files given on their own make one more.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "acquirer_catalog.h"
#include "album_grouping.h"
#include "gain_tags.h"
#include "media_paths.h"

namespace cli::tagging {

struct TrackFigures {
    MediaTarget target;
    std::string album;                      // as the grouping names it
    std::optional<LoudnessFigures> figures; // none when the file cannot be tagged
    std::string problem;                    // why not
};

// Files that cannot be grouped first (with why), then album by album.
std::vector<TrackFigures> GatherFigures(const std::vector<std::string>& paths, const AlbumGrouping& grouping,
                                        const InstalledAcquirer& loudness);

}  // namespace cli::tagging
