// Where the platform keeps its persistent state, and how Windows paths land on this file system.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// $INFOGLEAN_PREFIX, or ${XDG_DATA_HOME:-$HOME/.local/share}/infoglean. Read on every call, so a
// process sees the prefix that is set at the time it asks.
std::string prefix_dir();

// A path given to the platform as a POSIX path. '\' separates like '/', except in a path without a
// drive letter that names an existing file or folder as given ('\' is a character of POSIX names);
// a path that starts with a drive letter ("C:\x", "c:/x") lands under <prefix>/drive_<letter>/; any
// other path is used as is.
std::string native_path(std::string_view path);

// The root folder of a path's drive ("C:\x" → <prefix>/drive_c), made when missing: a drive's root
// always exists on Windows. Does nothing for a path without a drive letter.
void make_drive_root(std::string_view path);

// Creates the folder and its parents; true when it exists afterwards.
bool make_dirs(const std::string& dir);

}  // namespace platform
