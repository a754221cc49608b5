#include "file_tagger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>

#include "file_lock.h"
#include "opus_header.h"

namespace cli::tagging {

namespace {

bool ReadWhole(const std::string& path, struct stat& st, TagLib::ByteVector& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    bytes.resize(static_cast<unsigned int>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const int e = errno;
    close(fd);
    if (done != bytes.size()) {
        error = std::string("cannot be read: ") + (e ? std::strerror(e) : "it became shorter while read");
        return false;
    }
    return true;
}

}  // namespace

TagReport TagFile(const TagRequest& q) {
    TagReport report;
    const FileLock lock(q.path);
    if (!q.dryRun && lock.Busy()) {
        report.error = "another tag run is writing it";
        return report;
    }
    struct stat st;
    TagLib::ByteVector before;
    if (!ReadWhole(q.path, st, before, report.error)) return report;
    if (st.st_size >= (1ll << 31)) {
        report.error = "it is larger than the 2 GiB a tag rewrite is done in memory for";
        return report;
    }
    if (!q.dryRun && (st.st_mode & 0222) == 0) {
        report.error = "the file is read-only (allow writing with chmod u+w to tag it)";
        return report;
    }
    report.container = ContainerOf(q.path, before.mid(0, 4096));
    if (report.container == Container::Unknown) {
        report.error = "not a format tags can be written into (MP3, FLAC, Ogg Vorbis, Opus, MP4/M4A, WMA, WAV, "
                       "AIFF, WavPack, Monkey's Audio, Musepack)";
        return report;
    }
    const bool isOpus = report.container == Container::Opus;
    const bool headerMode = isOpus && q.gains.opus == OpusMode::Header;

    TagLib::ByteVectorStream stream(before);
    std::unique_ptr<TagLib::File> file = OpenTagFile(report.container, &stream);
    if (!file) {
        report.error = std::string("its ") + ContainerName(report.container) + " structure cannot be read for tagging";
        return report;
    }
    report.found = ReadOurTags(report.container, *file);
    report.headerGainFound = isOpus ? OpusHeaderGain(before) : std::nullopt;
    if (q.remove) {
        if (headerMode) report.headerGainPlanned = 0;
    } else {
        GainPlan plan = PlanGains(q.figures, q.gains, isOpus, report.headerGainFound.value_or(0));
        report.planned = std::move(plan.tags);
        report.headerGainPlanned = plan.opusHeaderGain;
        report.notes = std::move(plan.notes);
    }
    const bool headerChanges = report.headerGainPlanned && report.headerGainFound &&
                               *report.headerGainPlanned != *report.headerGainFound;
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
    TagLib::ByteVector after = *stream.data();
    if (headerChanges && !SetOpusHeaderGain(after, *report.headerGainPlanned)) {
        report.error = "its Opus header cannot be found to set the output gain";
        return report;
    }

    Rewrite rewrite;
    rewrite.path = q.path;
    rewrite.original = st;
    rewrite.before = &before;
    rewrite.after = &after;
    rewrite.opusGainMayDiffer = headerChanges;
    rewrite.keepModified = q.keepModified;
    rewrite.checkTags = [&](const MediaBytes&) -> std::string {
        TagLib::ByteVectorStream readBack(after);
        std::unique_ptr<TagLib::File> again = OpenTagFile(report.container, &readBack);
        if (!again) return "TagLib cannot open the result";
        if (!AlreadyTagged(report.container, *again, report.planned, q.style)) return "the values differ";
        if (report.headerGainPlanned && isOpus && OpusHeaderGain(after) != report.headerGainPlanned)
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
    stream.seek(0);
    std::unique_ptr<TagLib::File> file = OpenTagFile(container, &stream);
    if (!file) return std::nullopt;
    std::vector<TagValue> tags;
    for (const FoundTag& f : ReadOurTags(container, *file)) {
        std::string key = f.key.substr(f.key.rfind(':') == std::string::npos ? 0 : f.key.rfind(':') + 1);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        tags.push_back({key, f.value});
    }
    return tags;
}

}  // namespace cli::tagging
