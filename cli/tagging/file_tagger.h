// One file's tag run: our tags rendered by TagLib into edits laid over the file (never into the
// file itself), compared with what is there, and written safely when they differ.
#pragma once

#include <string>
#include <vector>

#include "format_tags.h"
#include "gain_tags.h"
#include "safe_writer.h"

namespace cli::tagging {

struct TagRequest {
    std::string path;
    LoudnessFigures figures;
    GainOptions gains;
    WriteStyle style;
    bool remove = false;       // take our tags out instead
    bool dryRun = false;       // work out and tell, change nothing
    bool keepModified = false;
    // As Restamp, told our tags as the file carries them after the write.
    std::function<bool(const FileStamp& from, const FileStamp& to, const std::vector<TagValue>& now)> restamp;
};

enum class TagStatus { Tagged, Unchanged, Failed };

struct TagReport {
    TagStatus status = TagStatus::Failed;
    WriteWay way = WriteWay::Replaced;
    std::string error;                 // Failed: why (the file left as it was)
    std::string warning;               // Tagged, with something after the write that failed
    Container container = Container::Unknown;
    std::vector<FoundTag> found;       // our tags as they were
    std::vector<TagValue> planned;     // as they are meant to be (empty with remove)
    std::optional<int> headerGainFound, headerGainPlanned;
    std::vector<std::string> notes;
    bool headerGainChanged = false;    // the decoded loudness changed: the stored results are not re-stamped
};

TagReport TagFile(const TagRequest& request);

// Our tags as the file carries them now, keys in upper case (an MP4 key without its freeform
// prefix); none when the file cannot be read for tags.
std::optional<std::vector<TagValue>> GainTagsIn(const std::string& path);

}  // namespace cli::tagging
