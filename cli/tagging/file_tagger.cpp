/*
 * Carries one file through a tag run: take the lock, open an edit view, recognise the container,
 * read what is there, plan what should be, and stop early when nothing differs or the run is dry.
 * Otherwise TagLib saves into the view, an Opus header gain is patched on top of that, and
 * WriteSafely receives the view with callbacks that check and re-stamp the result. The report
 * starts as Failed, so an early return only has to fill in the error.
 */
#include "file_tagger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <taglib/tfilestream.h>

#include "edited_file.h"
#include "file_lock.h"
#include "opus_header.h"

namespace cli::tagging {

namespace {

// The first Ogg page as it is now, where an Opus stream keeps its header.
TagLib::ByteVector FirstPage(TagLib::IOStream& stream) {
    // An Ogg page has 27 fixed bytes, up to 255 segment lengths, and up to 255 bytes per segment:
    // 27 + 255 + 65025 = 65307.
    constexpr unsigned long kLargestPage = 27 + 255 + 255 * 255;
    stream.seek(0);
    return stream.readBlock(kLargestPage);
}

}  // namespace

TagReport TagFile(const TagRequest& q) {
    TagReport report;
    // Lives until the function returns, so it also covers WriteSafely. A file that cannot be
    // opened is not Busy; the isOpen check below reports that case.
    const FileLock lock(q.path);
    if (!q.dryRun && lock.Busy()) {
        report.error = "another tag run is writing it";
        return report;
    }
    EditedFile edited(q.path);
    if (!edited.isOpen()) {
        report.error = edited.Error();
        return report;
    }
    const struct stat& st = edited.Original();
    // Refused only when owner, group and others all lack the write bit: 0444 stops here, 0644 goes
    // on. A dry run writes nothing and skips the test.
    if (!q.dryRun && (st.st_mode & 0222) == 0) {
        report.error = "the file is read-only (allow writing with chmod u+w to tag it)";
        return report;
    }
    const auto unreadable = [&] {
        report.error = edited.ReadFailed() ? edited.ReadProblem() : "cannot be read";
        return report;
    };
    {
        std::string head(static_cast<size_t>(std::min<uint64_t>(edited.Size(), 4096)), '\0');
        if (!edited.ReadAt(0, head.data(), head.size())) return unreadable();
        report.container = ContainerOf(q.path, TagLib::ByteVector(head.data(), static_cast<unsigned>(head.size())));
    }
    if (report.container == Container::Unknown) {
        report.error = "not a format tags can be written into (MP3, FLAC, Ogg Vorbis, Opus, MP4/M4A, WMA, WAV, "
                       "AIFF, WavPack, Monkey's Audio, Musepack)";
        return report;
    }
    const bool isOpus = report.container == Container::Opus;
    const bool headerMode = isOpus && q.gains.opus == OpusMode::Header;

    std::unique_ptr<TagLib::File> file = OpenTagFile(report.container, &edited);
    // Asked before the null check, so that a disk error is not reported as a broken structure.
    if (edited.ReadFailed()) return unreadable();
    if (!file) {
        report.error = std::string("its ") + ContainerName(report.container) + " structure cannot be read for tagging";
        return report;
    }
    report.found = ReadOurTags(report.container, *file);
    report.headerGainFound = isOpus ? OpusHeaderGain(FirstPage(edited)) : std::nullopt;
    if (q.remove) {
        // With planned tags left empty, removal also returns the output gain to 0, but only in
        // Header mode; in the other modes the header is not touched.
        if (headerMode) report.headerGainPlanned = 0;
    } else {
        GainPlan plan = PlanGains(q.figures, q.gains, isOpus, report.headerGainFound.value_or(0));
        report.planned = std::move(plan.tags);
        report.headerGainPlanned = plan.opusHeaderGain;
        report.notes = std::move(plan.notes);
    }
    const bool headerChanges = report.headerGainPlanned && report.headerGainFound &&
                               *report.headerGainPlanned != *report.headerGainFound;
    // On removal the planned list is empty, so this holds when none of our keys is present.
    if (AlreadyTagged(report.container, *file, report.planned, q.style) && !headerChanges) {
        report.status = TagStatus::Unchanged;
        return report;
    }
    if (q.dryRun) {
        report.status = TagStatus::Tagged;
        return report;
    }
    if (!WriteOurTags(report.container, *file, report.planned, q.style)) {
        report.error = "TagLib could not render its new tags";
        return report;
    }
    file.reset();
    // The save reads through the view too, and edits rendered from a failed read must not reach
    // the writer.
    if (edited.ReadFailed()) return unreadable();
    if (headerChanges) {
        // Read again after TagLib's save, so the patch lands on the page as it now stands. The
        // block may run past the first page, but it goes back at the same length and nothing
        // shifts.
        TagLib::ByteVector page = FirstPage(edited);
        if (!SetOpusHeaderGain(page, *report.headerGainPlanned)) {
            report.error = "its Opus header cannot be found to set the output gain";
            return report;
        }
        edited.Replace(0, page.size(), std::string(page.data(), page.size()));
    }

    // Holds a pointer to the view and lambdas that capture locals by reference, so it must not be
    // kept beyond this call.
    Rewrite rewrite;
    rewrite.path = q.path;
    rewrite.original = st;
    rewrite.edited = &edited;
    rewrite.opusGainMayDiffer = headerChanges;
    rewrite.keepModified = q.keepModified;
    // An empty string means the result passed; other text says what is wrong.
    rewrite.checkTags = [&](TagLib::IOStream& result) -> std::string {
        result.seek(0);
        std::unique_ptr<TagLib::File> again = OpenTagFile(report.container, &result);
        if (!again) return "TagLib cannot open the result";
        if (!AlreadyTagged(report.container, *again, report.planned, q.style)) return "the values differ";
        again.reset();
        if (report.headerGainPlanned && isOpus && OpusHeaderGain(FirstPage(result)) != report.headerGainPlanned)
            return "the Opus output gain differs";
        return "";
    };
    // A changed header gain changes what a decoder makes of the file: its stored loudness no longer
    // describes it, so it is left to the next scan.
    report.headerGainChanged = headerChanges;
    if (!headerChanges && q.restamp)
        rewrite.restamp = [&](const FileStamp& from, const FileStamp& to) { return q.restamp(from, to, report.planned); };
    const WriteOutcome written = WriteSafely(rewrite);
    if (!written.written) {
        report.error = written.error;
        return report;
    }
    report.status = TagStatus::Tagged;
    report.way = written.way;
    report.warning = written.warning;
    return report;
}

std::optional<std::vector<TagValue>> GainTagsIn(const std::string& path) {
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen()) return std::nullopt;
    const Container container = ContainerOf(path, stream.readBlock(4096));
    // Reading the head moved the position, so rewind before TagLib parses.
    stream.seek(0);
    std::unique_ptr<TagLib::File> file = OpenTagFile(container, &stream);
    if (!file) return std::nullopt;
    std::vector<TagValue> tags;
    for (const FoundTag& f : ReadOurTags(container, *file)) {
        // Keeps what follows the last colon: "----:com.apple.iTunes:replaygain_track_gain" ends as
        // "REPLAYGAIN_TRACK_GAIN". A key without a colon is kept whole.
        std::string key = f.key.substr(f.key.rfind(':') == std::string::npos ? 0 : f.key.rfind(':') + 1);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        tags.push_back({key, f.value});
    }
    return tags;
}

}  // namespace cli::tagging
