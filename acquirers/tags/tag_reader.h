// A file's metadata as TagLib reads it, in one map whatever the format: keys in TagLib's unified
// upper-case names (TITLE, ALBUMARTIST, MUSICBRAINZ_TRACKID, REPLAYGAIN_TRACK_GAIN …), values as
// UTF-8, several per key where the file holds several.
#pragma once

#include <map>
#include <string>
#include <vector>

using TagMap = std::map<std::string, std::vector<std::string>>;

// False when TagLib cannot open the file (unknown format, unreadable, damaged beyond parsing); the
// map is then empty.
bool ReadTags(const std::string& path, TagMap& tags);
