// The media files that the paths on a command line name: files as given, folders searched
// recursively for audio files, in a stable order.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct MediaTarget {
    std::string path;     // the file's full path with links resolved (the key its results are stored under),
                          // or the argument as given when it cannot be used
    std::string problem;  // why it cannot be used ("no such file or directory"); empty when it can
};

// Each argument in turn: a file is taken whatever its extension; a folder gives its audio files
// at any depth, sorted by path. A file named twice is taken once.
std::vector<MediaTarget> CollectMediaFiles(const std::vector<std::string>& arguments);

// An extension the decoders serve: wav, mp3, flac, ogg, oga, opus, m4a, aac, wma, aif, aiff, wv, ape, mpc.
bool HasAudioExtension(const std::string& path);

// True for a folder (album makes one album of each folder it is given).
bool IsFolder(const std::string& path);

}  // namespace cli
