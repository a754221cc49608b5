// The media files that the paths on a command line name: files as given, folders searched
// recursively for the files the decoders read, in a stable order.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct MediaTarget {
    std::string path;     // the file's full path with links resolved (the key its results are stored under),
                          // or the argument as given when it cannot be used
    std::string problem;  // why it cannot be used ("no such file or directory"); empty when it can
    bool folder = false;  // the problem is a folder's that could not be read: its files are unknown
};

// How folders are walked.
struct WalkOptions {
    // Globs (fnmatch, any case) on a file's name, or with a '/' on its path below the folder given.
    std::vector<std::string> include;  // when given, the files taken instead of the decodable extensions
    std::vector<std::string> exclude;  // files and folders left out
    bool followSymlinks = false;       // links to folders are walked as folders (each folder once)
};

// Each argument in turn: a file is taken whatever its extension; a folder gives its decodable
// files at any depth, sorted by path, leaving out AppleDouble files ("._name") and what the
// options exclude. A folder that cannot be read is a target of its own with the reason. A file
// named twice is taken once. Links to folders that are not followed are told on standard error.
std::vector<MediaTarget> CollectMediaFiles(const std::vector<std::string>& arguments, const WalkOptions& walk = {});

// An extension of a format the decoders read and the manager takes ("flac", "wv", "mkv", …).
bool HasAudioExtension(const std::string& path);

// The extensions the walk takes, for messages and help: "wav, w64, mp3, …".
std::string AudioExtensionList();

// True for a folder (album makes one album of each folder it is given).
bool IsFolder(const std::string& path);

}  // namespace cli
