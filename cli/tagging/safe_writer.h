// Puts a file's new bytes in place of its old ones without ever leaving it damaged. When the
// change is the same size (the new tags fit in the existing padding), the new bytes are first
// proven to carry the original's audio packets unchanged and the tags meant, and then only the
// changed region is rewritten, in place, behind a journal that holds its original bytes.
// Otherwise the whole file is written into a copy in its own folder, with its owner and
// permissions, and synced; the copy, as read back, must carry the original's audio packets and
// the tags meant before it is renamed over the original.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include <taglib/tiostream.h>

#include "edited_file.h"
#include "file_stamp.h"
#include "packet_check.h"

namespace cli::tagging {

// Moves the stored results of the file from one stamp to the other (only those at `from`); false
// when the store refused.
using Restamp = std::function<bool(const FileStamp& from, const FileStamp& to)>;

struct Rewrite {
    std::string path;                    // the file itself, links resolved
    struct stat original{};              // as it was when opened
    EditedFile* edited = nullptr;        // its bytes as they are meant to be
    bool opusGainMayDiffer = false;
    bool keepModified = false;           // keep the modification time (else: now)
    // "" when the bytes read through the stream carry the tags meant.
    std::function<std::string(TagLib::IOStream&)> checkTags;
    Restamp restamp;
};

enum class WriteWay { InPlace, Replaced };

struct WriteOutcome {
    bool written = false;
    WriteWay way = WriteWay::Replaced;
    std::string error;  // when not written: why, the original being as it was
    std::string warning;  // written, but something after it failed (the results could not be re-stamped)
};

WriteOutcome WriteSafely(const Rewrite& rewrite);

// What a stopped run left beside the file (a journal, a copy) is dealt with: an in-place write is
// rolled back, a finished replacement is completed, a copy never put in place is removed. "" when
// the file is as it was or as it was meant to be and nothing is left; otherwise why not.
std::string RecoverLeftovers(const std::string& path, const Restamp& restamp, bool& recovered);

}  // namespace cli::tagging
