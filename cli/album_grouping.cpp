/*
 * Turns the paths of a command line into albums. In folder mode the paths are sorted straight into
 * albums and no stored result is read here. In tag mode the files are collected first, then each
 * one's stored tags are read and held against the file's present stamp; tracks that pass go on to
 * the grouping rule, and the rest are set aside with a reason. The grouping rule works on tags
 * already in memory, so it can be used without any files.
 */
#include "album_grouping.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <CLI/CLI.hpp>

#include "InfogleanAcquirers.h"
#include "file_stamp.h"
#include "ordered_reads.h"

namespace cli {

namespace {

// Stray spaces around a tag are an artefact of the tagger, not a different album.
std::string Trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    size_t first = text.find_first_not_of(space);
    // Text of nothing but blanks ends here: substr with a start of npos would throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A compilation without an album artist would otherwise fall apart into one album per artist.
constexpr const char* kVariousArtists = "Various Artists";

// The first hit wins, so an album artist counts even on a compilation. The result is empty when a
// track has no artist at all, and the callers must cope with that.
std::string AlbumArtistOf(const TrackTags& tags) {
    std::string artist = Trimmed(tags.albumArtist);
    if (!artist.empty()) return artist;
    if (tags.compilation) return kVariousArtists;
    return Trimmed(tags.artist);
}

// Each path is collected on its own to keep the folders apart. Loose files share one nameless
// album, put first wherever they stood: for "a/ x.flac b/" the albums are the loose one, a/, b/. A
// folder in which nothing is found still makes an album, one without tracks.
std::vector<Album> GroupByFolder(const std::vector<std::string>& arguments) {
    std::vector<Album> albums;
    Album loose;
    for (const std::string& path : arguments) {
        if (IsFolder(path)) {
            Album folder;
            folder.name = path;
            folder.tracks = CollectMediaFiles({path});
            albums.push_back(std::move(folder));
        } else {
            for (MediaTarget& t : CollectMediaFiles({path})) loose.tracks.push_back(std::move(t));
        }
    }
    if (!loose.tracks.empty()) albums.insert(albums.begin(), std::move(loose));
    return albums;
}

}  // namespace

// The callbacks hold grouping by reference, so it must outlive the parse. Comparing with a
// lower-case "tag" is enough because the transform rewrites the value to the listed spelling
// first: "TAG" arrives as "tag".
void AddAlbumGroupingOptions(CLI::App& command, AlbumGrouping& grouping) {
    command
        .add_option_function<std::string>(
            "--album-by",
            [&grouping](const std::string& mode) { grouping.by = mode == "tag" ? AlbumBy::Tag : AlbumBy::Folder; },
                    "folder (default): each folder given is an album, the files given loose one more;\n"
                    "tag: the stored tags decide, album artist (else artist) and album; a track without\n"
                    "an album tag is an album of its own")
        ->transform(CLI::IsMember({"folder", "tag"}, CLI::ignore_case));
    command.add_flag("--per-disc", grouping.perDisc, "with --album-by tag: one album per disc number");
    // This has to wait until the whole command is parsed, since a check on the flag itself would
    // refuse "--per-disc --album-by tag" for its order.
    command.parse_complete_callback([&grouping] {
        if (grouping.perDisc && grouping.by != AlbumBy::Tag)
            throw CLI::ValidationError("--per-disc", "splits albums by their disc tags: use it with --album-by tag");
    });
}

TrackTags TrackTagsOf(const StoredResults& tags) {
    TrackTags t;
    t.album = tags.Text(RESULT_TAG_ALBUM);
    t.albumArtist = tags.Text(RESULT_TAG_ALBUM_ARTIST);
    t.artist = tags.Text(RESULT_TAG_ARTIST);
    // A number that is not stored leaves the field at its default, 0 or false.
    if (const StoredValue* v = tags.Find(RESULT_TAG_DISC_NUMBER)) t.disc = v->Number();
    if (const StoredValue* v = tags.Find(RESULT_TAG_TRACK_NUMBER)) t.track = v->Number();
    if (const StoredValue* v = tags.Find(RESULT_TAG_COMPILATION)) t.compilation = v->Number() != 0;
    return t;
}

// One pass puts each track into its group, a second sorts the groups' members and copies out the
// targets. Groups stand in the order of their first track, because byKey only finds them and is
// never walked.
std::vector<Album> GroupByTags(const std::vector<TaggedTrack>& tracks, bool perDisc) {
    struct Member {
        // Points into tracks, which stays unchanged for the whole call; targets are copied only
        // once their order is settled.
        const TaggedTrack* track;
        size_t order;
    };
    struct Group {
        Album album;
        std::vector<Member> members;
    };
    std::vector<Group> groups;
    // Holds positions in groups, not pointers, since groups moves its elements as it grows.
    std::map<std::tuple<std::string, std::string, DWORD>, size_t> byKey;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const TaggedTrack& t = tracks[i];
        const std::string title = Trimmed(t.tags.album);
        // Tracks without an album tag bypass byKey, or they would all meet under one empty title.
        if (title.empty()) {
            Group own;
            own.album.name = t.target.path;
            own.album.untagged = true;
            own.members.push_back({&t, i});
            groups.push_back(std::move(own));
            continue;
        }
        const std::string artist = AlbumArtistOf(t.tags);
        // Without perDisc each key has disc 0, so the discs of a set fall into one album.
        const DWORD disc = perDisc ? t.tags.disc : 0;
        // The position is noted before the group exists, so a new key must be followed by exactly
        // one push_back. With two groups present the new key gets 2, the place the push_back below
        // fills.
        auto [it, added] = byKey.try_emplace({artist, title, disc}, groups.size());
        if (added) {
            Group g;
            g.album.artist = artist;
            g.album.title = title;
            g.album.disc = disc;
            g.album.name = artist.empty() ? title : artist + " \u2013 " + title;
            // With perDisc, tracks without a disc number form an album of their own, named without
            // a suffix.
            if (perDisc && disc) g.album.name += " (disc " + std::to_string(disc) + ")";
            groups.push_back(std::move(g));
        }
        groups[it->second].members.push_back({&t, i});
    }
    std::vector<Album> albums;
    for (Group& g : groups) {
        // Untagged numbers keep their place in the order found, before the numbered ones.
        std::stable_sort(g.members.begin(), g.members.end(), [](const Member& a, const Member& b) {
            // Disc goes before track: (1, 9) precedes (2, 1) where discs share an album.
            return std::tie(a.track->tags.disc, a.track->tags.track) < std::tie(b.track->tags.disc, b.track->tags.track);
        });
        for (const Member& m : g.members) g.album.tracks.push_back(m.track->target);
        albums.push_back(std::move(g.album));
    }
    return albums;
}

AlbumSet GroupAlbums(const std::vector<std::string>& arguments, const AlbumGrouping& grouping) {
    AlbumSet set;
    if (grouping.by == AlbumBy::Folder) {
        set.albums = GroupByFolder(arguments);
        return set;
    }
    const std::vector<MediaTarget> targets = CollectMediaFiles(arguments);
    struct Read {
        std::string problem;
        TrackTags tags;
    };
    std::vector<TaggedTrack> tagged;
    // Changes nothing outside its own Read; only the second callback below fills set and tagged. A
    // problem met while collecting is passed on without reading anything.
    auto read = [&](size_t i) {
        const MediaTarget& t = targets[i];
        Read r{t.problem, {}};
        if (!r.problem.empty()) return r;
        FileStamp stamp;
        if (ReadFileStamp(t.path, stamp) != 0) {
            r.problem = "cannot be read";
            return r;
        }
        StoredResults stored = ReadStoredResults(CLSID_TagsAcquirer, t.path);
        // Completeness is asked first, so a file without complete results is told to be scanned,
        // not to be scanned again.
        if (!stored.Complete())
            r.problem = "no stored tags to group it by (scan it first)";
        else if (!stored.FreshFor(stamp))
            r.problem = "the file changed since its tags were read (scan it again)";
        else
            r.tags = TrackTagsOf(stored);
        return r;
    };
    ReadInOrder(targets.size(), read, [&](size_t i, Read r) {
        if (!r.problem.empty())
            set.unplaced.push_back({targets[i].path, r.problem});
        else
            tagged.push_back({targets[i], std::move(r.tags)});
    });
    set.albums = GroupByTags(tagged, grouping.perDisc);
    return set;
}

}  // namespace cli
