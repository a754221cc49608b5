// A media file's size and modification time, in the forms the acquirers store them ("FileSize",
// "FileModified"): results are fresh while both are unchanged.
#pragma once

#include <string>

namespace cli {

struct FileStamp {
    std::string size;      // decimal bytes
    std::string modified;  // ISO 8601 UTC with nanoseconds: "2026-12-23T21:30:00.123456789Z"
};

// 0, or the errno of the failed stat.
int ReadFileStamp(const std::string& path, FileStamp& stamp);

}  // namespace cli
