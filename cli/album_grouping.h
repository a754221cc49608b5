// Which tracks make an album, for `album` and `tag`: each folder given is one album (and the files
// given loose make one more), or the tracks' stored album tags decide: album artist (the artist when
// there is none) and album, optionally one album per disc. Grouping reads stored results only, so
// regrouping a library costs no decoding.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "media_paths.h"
#include "stored_results.h"

namespace CLI {
class App;
}

namespace cli {

enum class AlbumBy { Folder, Tag };

struct AlbumGrouping {
    AlbumBy by = AlbumBy::Folder;
    bool perDisc = false;  // with AlbumBy::Tag only
};

// Adds --album-by folder|tag and --per-disc to a command; --per-disc without --album-by tag is a
// usage error at parse time.
void AddAlbumGroupingOptions(CLI::App& command, AlbumGrouping& grouping);

// What grouping by tag looks at, from the Tags acquirer's stored results.
struct TrackTags {
    std::string album, albumArtist, artist;
    DWORD disc = 0, track = 0;  // 0: not tagged
    bool compilation = false;
};
TrackTags TrackTagsOf(const StoredResults& tags);

struct Album {
    // Folder mode: the folder as given, or "" for the files given. Tag mode: "Album Artist – Album",
    // with " (disc N)" per disc; for a track without an album tag, its path.
    std::string name;
    bool untagged = false;  // tag mode: a track without an album tag, an album of its own
    std::string artist, title;  // tag mode: the album artist (or artist) and album the tracks share
    DWORD disc = 0;             // tag mode with per disc: the disc (0: untagged)
    // Folder mode: every file found, a problem kept on the target for the caller to name. Tag
    // mode: tracks with stored tags, by disc and track number, else in the order found.
    std::vector<MediaTarget> tracks;
};

struct AlbumSet {
    std::vector<Album> albums;  // in the order of their first track
    // Tag mode: files that cannot be placed (unreadable, or without fresh stored tags), with the
    // reason in problem.
    std::vector<MediaTarget> unplaced;
};

// The albums that the command line's paths make.
AlbumSet GroupAlbums(const std::vector<std::string>& arguments, const AlbumGrouping& grouping);

// Tag mode's rule on tracks whose tags are known, in the order found.
struct TaggedTrack {
    MediaTarget target;
    TrackTags tags;
};
std::vector<Album> GroupByTags(const std::vector<TaggedTrack>& tracks, bool perDisc);

}  // namespace cli
