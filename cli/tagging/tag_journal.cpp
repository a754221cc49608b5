/*
 * Names, writes and reads back the journal beside a file, and looks through folders for journals
 * and copies left there. WriteJournal lays a record out as one byte string closed by a checksum
 * and an end mark and, when durable, syncs those bytes before the folder entry that names them.
 * ReadJournal takes the same layout apart in the same order, so a change to one side must be
 * matched on the other. Paths are derived from the file's own path, so a later run finds the
 * journal with no other state to go by.
 */
#include "tag_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli::tagging {

namespace {

// Neither array has a terminating zero, so sizeof gives the 8 bytes stored. ReadJournal also
// relies on the magic being 8 bytes long, because it steps over it as one U64.
constexpr char kMagic[8] = {'I', 'G', 'T', 'A', 'G', 'J', 'N', '1'};
constexpr char kEnd[8] = {'I', 'G', 'T', 'A', 'G', 'E', 'N', 'D'};
constexpr const char* kJournalSuffix = ".infoglean-journal";
constexpr const char* kCopySuffix = ".infoglean-new";

// Folder and name: "dir/a.flac" gives "dir" and "a.flac", a bare "a.flac" gives ".", and "/a.flac"
// keeps "/" as its folder rather than an empty string that could not be opened.
std::pair<std::string, std::string> Split(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return {".", file};
    return {file.substr(0, slash == 0 ? 1 : slash), file.substr(slash + 1)};
}

std::string Beside(const std::string& file, const char* suffix) {
    auto [folder, name] = Split(file);
    // The root is dropped because a slash is added anyway: "/a.flac" becomes "/.a.flac" plus the
    // suffix, not "//.a.flac".
    return (folder == "/" ? "" : folder) + "/." + name + suffix;
}

// FNV-1a over the record, so that a torn or foreign journal is never acted on.
uint64_t Checksum(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Lowest byte first whatever the machine's byte order: 0x0102 is stored as 02 01 and six zeros.
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The length goes first, so the text may hold any byte, zeros and the end mark included.
void PutText(std::string& out, const std::string& text) {
    PutU64(out, text.size());
    out += text;
}

// Keeps a reference to the bytes, not a copy, so the string must outlive the reader; a temporary
// must not be passed in.
class Reader {
public:
    explicit Reader(const std::string& bytes) : m_bytes(bytes) {}
    bool U64(uint64_t& v) {
        if (m_at + 8 > m_bytes.size()) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(m_bytes[m_at + i])) << (8 * i);
        m_at += 8;
        return true;
    }
    bool Text(std::string& text) {
        uint64_t n = 0;
        // Compared with what remains rather than by adding n to m_at, because a huge n could wrap
        // the sum. The subtraction cannot wrap, since U64 never moves m_at past the end.
        if (!U64(n) || n > m_bytes.size() - m_at) return false;
        text = m_bytes.substr(m_at, n);
        m_at += n;
        return true;
    }
    size_t At() const { return m_at; }

private:
    const std::string& m_bytes;
    size_t m_at = 0;
};

std::string Serialise(const JournalRecord& r) {
    std::string body(kMagic, sizeof kMagic);
    PutU64(body, r.kind);
    PutText(body, r.before.size);
    PutText(body, r.before.modified);
    PutText(body, r.after.size);
    PutText(body, r.after.modified);
    // A time before 1970 survives the trip: -1 is stored as 64 set bits and cast back to -1 when
    // read.
    PutU64(body, static_cast<uint64_t>(r.beforeAccessed.tv_sec));
    PutU64(body, static_cast<uint64_t>(r.beforeAccessed.tv_nsec));
    PutU64(body, static_cast<uint64_t>(r.beforeModified.tv_sec));
    PutU64(body, static_cast<uint64_t>(r.beforeModified.tv_nsec));
    PutU64(body, r.offset);
    PutText(body, std::string(r.original.begin(), r.original.end()));
    // The sum is taken before it is appended, so it covers the magic and the fields but neither
    // itself nor the end mark.
    PutU64(body, Checksum(body));
    body.append(kEnd, sizeof kEnd);
    return body;
}

}  // namespace

std::string JournalPathFor(const std::string& file) { return Beside(file, kJournalSuffix); }
std::string CopyPathFor(const std::string& file) { return Beside(file, kCopySuffix); }

bool LeftoverListing::MayHaveLeftovers(const std::string& file) {
    const auto [folder, journal] = Split(JournalPathFor(file));
    // Emplaced empty, which stands for "not known". If the listing fails it stays that way, and
    // the folder is not tried again by this object.
    auto [at, added] = m_folders.try_emplace(folder);
    if (added) {
        if (DIR* d = opendir(folder.c_str())) {
            std::unordered_set<std::string> names;
            auto endsWith = [](const std::string& name, const std::string& end) {
                return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
            };
            int readError = 0;
            for (;;) {
                errno = 0;  // readdir tells an error from the end only through errno
                const dirent* e = readdir(d);
                if (!e) {
                    readError = errno;
                    break;
                }
                if (std::string name = e->d_name;
                    name[0] == '.' && (endsWith(name, kJournalSuffix) || endsWith(name, kCopySuffix)))
                    names.insert(std::move(name));
            }
            closedir(d);
            if (!readError) at->second = std::move(names);  // a listing cut short tells nothing
        }
    }
    // With no listing the answer is true, so the caller looks for itself. Names that appear after
    // the listing was taken are not seen.
    return !at->second || at->second->count(journal) || at->second->count(Split(CopyPathFor(file)).second);
}

bool SyncFolderOf(const std::string& path) {
    const int fd = open(Split(path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    // close may change errno, and callers report the one fsync left.
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

bool RemoveSynced(const std::string& path) {
    // Already gone counts as removed, and the folder is still synced, so a call repeated after a
    // failed sync can make the earlier removal last.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    return SyncFolderOf(path);
}

std::string WriteJournal(const std::string& file, const JournalRecord& record, bool durable) {
    const std::string path = JournalPathFor(file);
    const std::string bytes = Serialise(record);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::string("cannot write its journal beside it: ") + std::strerror(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal before anything was written is retried; a short write just moves done forward
        // and the loop goes on.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const int writeErrno = done == bytes.size() ? 0 : (errno ? errno : EIO);
    const bool synced = writeErrno == 0 && (!durable || fsync(fd) == 0);
    // Taken before close can overwrite it. Below, errno itself is used when the failure came from
    // close or the folder sync.
    const int syncErrno = errno;
    const bool closed = close(fd) == 0;
    if (writeErrno || !synced || !closed || (durable && !SyncFolderOf(path))) {
        const int e = writeErrno ? writeErrno : synced ? errno : syncErrno;
        unlink(path.c_str());
        return std::string("cannot write its journal beside it: ") + std::strerror(e);
    }
    return "";
}

JournalState ReadJournal(const std::string& file, JournalRecord& r) {
    const int fd = open(JournalPathFor(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? JournalState::None : JournalState::Incomplete;
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    // Magic, sum and end mark need 24 bytes; with fewer, the subtractions below would wrap.
    if (bytes.size() < sizeof kMagic + 16 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        std::memcmp(bytes.data() + bytes.size() - sizeof kEnd, kEnd, sizeof kEnd) != 0)
        return JournalState::Incomplete;
    const std::string body = bytes.substr(0, bytes.size() - sizeof kEnd - 8);
    const std::string sumBytes = bytes.substr(body.size(), 8);
    Reader tail(sumBytes);
    uint64_t sum = 0;
    if (!tail.U64(sum) || sum != Checksum(body)) return JournalState::Incomplete;
    Reader in(body);
    uint64_t kind = 0, as = 0, an = 0, ms = 0, mn = 0;
    std::string original;
    in.U64(kind);  // the magic, read as a number and already checked
    // Fields go straight into r, so after Incomplete it may be partly filled; use it only after
    // Found.
    if (!in.U64(kind) || !in.Text(r.before.size) || !in.Text(r.before.modified) || !in.Text(r.after.size) ||
        !in.Text(r.after.modified) || !in.U64(as) || !in.U64(an) || !in.U64(ms) || !in.U64(mn) || !in.U64(r.offset) ||
        !in.Text(original) || (kind != JournalRecord::Replace && kind != JournalRecord::InPlace))
        return JournalState::Incomplete;
    r.kind = static_cast<JournalRecord::Kind>(kind);
    r.beforeAccessed = {static_cast<time_t>(as), static_cast<long>(an)};
    r.beforeModified = {static_cast<time_t>(ms), static_cast<long>(mn)};
    r.original.assign(original.begin(), original.end());
    return JournalState::Found;
}

}  // namespace cli::tagging
