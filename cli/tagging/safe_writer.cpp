/*
 * Puts a file's edited bytes on disk so that a later run can finish or undo a write that was
 * stopped. WriteSafely asks the edit for its changed span: given one, it proves the result in
 * advance and InPlace overwrites that region, otherwise Replace builds a full copy beside the
 * file, proves it and renames it over. Both write a journal before the file is touched, call the
 * restamp after it, and remove the journal last. RecoverLeftovers reads that journal and uses the
 * file's size and time to tell how far the stopped run came.
 */
#include "safe_writer.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <taglib/tfilestream.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "file_lock.h"
#include "tag_journal.h"

namespace cli::tagging {

namespace {

// For messages only. "/m/a.mp3" gives "/m", "a.mp3" gives ".", and "/a.mp3" gives "/" because at
// least one character is kept.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
}

std::string Cause(int error, const std::string& where) {
    if (error == ENOSPC || error == EDQUOT) return "the disk is full (" + where + ")";
    if (error == EROFS) return "the file system is read-only (" + where + ")";
    if (error == EACCES || error == EPERM) return "permission denied (" + where + ")";
    return std::string(std::strerror(error)) + " (" + where + ")";
}

// Loops because pwrite may take fewer bytes than asked: 10 bytes at 100 of which 4 are written
// leave 6 for 104. On false, errno holds the cause; a write of 0 sets none, so EIO is put there.
bool WriteAll(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// Reaching the end of the file before `size` bytes is a failure here, reported as EIO, so a true
// result means the whole buffer was filled.
bool ReadAll(int fd, char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pread(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// The same file, unchanged since its bytes were read: nobody wrote it in between.
bool Unchanged(const std::string& path, const struct stat& was) {
    struct stat now;
    // Inode and device catch another file renamed onto the path; size and the time to the
    // nanosecond catch a write into the same one.
    return stat(path.c_str(), &now) == 0 && now.st_ino == was.st_ino && now.st_dev == was.st_dev &&
           now.st_size == was.st_size && now.st_mtim.tv_sec == was.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == was.st_mtim.tv_nsec;
}

// Without keepModified each call reads the clock anew, so a caller takes the value once and uses
// it throughout.
struct timespec NewModified(const Rewrite& r) {
    if (r.keepModified) return r.original.st_mtim;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool StampOf(const std::string& path, FileStamp& stamp) { return ReadFileStamp(path, stamp) == 0; }

FileStamp StampFromStat(const std::string& path) {
    FileStamp stamp;
    StampOf(path, stamp);
    return stamp;
}

// Owns one descriptor. A failed open's negative number may be held and is not closed, so callers
// test get() first. Copying is barred because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool CloseChecked() {
        // Ownership is given up before the close, even a failing one, so that the destructor
        // cannot close a number that has since been given to another file.
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

// The edited content into `to`: its own runs written, the file's runs copied by the kernel where
// it can (no pass through this process), read and written where it cannot. "" or why not.
std::string WriteCopy(const EditedFile& edited, int to, const std::string& folder) {
    const std::string writing = "writing a copy in " + folder;
    // Position in the copy, which parts from the position in the file once a run changes length:
    // after 5000 new bytes in place of 4096 old ones, the file's run from 4096 goes to 5000.
    uint64_t at = 0;
    std::vector<char> buffer;
    for (const EditedFile::Piece& p : edited.Pieces()) {
        if (p.bytes) {
            if (!WriteAll(to, p.bytes->data() + p.from, static_cast<size_t>(p.length), static_cast<off_t>(at)))
                return Cause(errno, writing);
            at += p.length;
            continue;
        }
        uint64_t done = 0;
        bool kernel = true;
        while (done < p.length) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(p.length - done, 1 << 30));
            if (kernel) {
                // Both offsets are worked out again from `done` on each round and passed by
                // pointer, so a short or interrupted copy resumes where it stopped and neither
                // descriptor's own offset matters.
                loff_t from = static_cast<loff_t>(p.fileOffset + done), into = static_cast<loff_t>(at + done);
                const ssize_t copied = copy_file_range(edited.Descriptor(), &from, to, &into, n, 0);
                if (copied > 0) {
                    done += static_cast<uint64_t>(copied);
                    continue;
                }
                // n is above zero here, so 0 means the file ended before the run the edit counted
                // on.
                if (copied == 0) return "cannot be read: it became shorter while read";
                if (errno == EINTR) continue;
                if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL && errno != EPERM)
                    return Cause(errno, writing);
                // Not between these two files (or not here at all, as under some sandboxes): read
                // and written from here on, where a real cause shows as such.
                kernel = false;
            }
            // At most 1 MiB goes through memory at a time, though n may be as much as 1 GiB; the
            // outer loop comes back for the rest.
            buffer.resize(std::min<size_t>(n, 1 << 20));
            const size_t chunk = std::min(n, buffer.size());
            if (!edited.ReadOriginal(p.fileOffset + done, buffer.data(), chunk)) return edited.ReadProblem();
            if (!WriteAll(to, buffer.data(), chunk, static_cast<off_t>(at + done))) return Cause(errno, writing);
            done += chunk;
        }
        at += p.length;
    }
    return "";
}

// The file's extended attributes (a POSIX ACL among them) onto its copy, so that a rewrite loses
// none of them; one the copy cannot be given refuses the rewrite. "" or why not.
std::string CopyAttributes(int from, int to) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = flistxattr(from, nullptr, 0);
        // A file system without extended attributes has none to lose, so the copy goes on.
        if (size < 0) return errno == ENOTSUP ? "" : Cause(errno, "reading the file's extended attributes");
        names.resize(static_cast<size_t>(size));
        const ssize_t got = flistxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            break;
        }
        // ERANGE means the list grew between asking its size and fetching it: ask again.
        if (errno != ERANGE) return Cause(errno, "reading the file's extended attributes");
    }
    // Same two-step fetch for one value. On false, errno is left for the caller, who must tell an
    // attribute that vanished (ENODATA) from a real failure.
    const auto valueOf = [](int fd, const char* name, std::string& value) {
        for (;;) {
            const ssize_t size = fgetxattr(fd, name, nullptr, 0);
            if (size < 0) return false;
            value.resize(static_cast<size_t>(size));
            const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<size_t>(got));
                return true;
            }
            if (errno != ERANGE) return false;
        }
    };
    // The list is names laid end to end, each closed by a zero byte: "user.a" then "user.bc" are
    // found at 0 and 7, and the walk ends at 15.
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        std::string value, already;
        if (!valueOf(from, name, value)) {
            if (errno == ENODATA) continue;  // gone meanwhile
            return Cause(errno, std::string("reading the file's extended attribute ") + name);
        }
        // One the folder gives every new file alike (a security label) is there already.
        if (valueOf(to, name, already) && already == value) continue;
        if (fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return Cause(errno, std::string("giving the copy the file's extended attribute ") + name);
    }
    return "";
}

// Overwrites [first, last) and leaves the size alone. The caller has already proven audio and
// tags; an error before the journal is written leaves the file untouched.
WriteOutcome InPlace(const Rewrite& r, uint64_t first, uint64_t last) {
    WriteOutcome out;
    out.way = WriteWay::InPlace;
    const size_t length = static_cast<size_t>(last - first);
    // `before` feeds both the journal and the immediate rollback, so it has to be read while the
    // file still holds the old bytes.
    std::vector<char> before(length), after(length);
    if (!r.edited->ReadOriginal(first, before.data(), length) || !r.edited->ReadAt(first, after.data(), length)) {
        out.error = r.edited->ReadProblem();
        return out;
    }
    // Taken once, because the time set on the file and the one in the journal's `after` stamp must
    // be the same.
    const struct timespec modified = NewModified(r);

    Fd fd(open(r.path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) {
        out.error = Cause(errno, "opening it for writing");
        return out;
    }
    JournalRecord journal;
    journal.kind = JournalRecord::InPlace;
    journal.before = StampFromStat(r.path);
    // The size cannot change in place, so only the modification time of this stamp is replaced
    // below.
    journal.after = journal.before;
    journal.beforeAccessed = r.original.st_atim;
    journal.beforeModified = r.original.st_mtim;
    journal.offset = first;
    journal.original.assign(before.begin(), before.end());
    {
        // The new modification time in the same form the store keeps it.
        struct stat shifted = r.original;
        shifted.st_mtim = modified;
        char text[48];
        struct tm utc;
        gmtime_r(&shifted.st_mtim.tv_sec, &utc);
        const size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        // The fraction is padded to nine digits: 5000000 ns becomes ".005000000Z", where unpadded
        // digits would read as half a second.
        std::snprintf(text + n, sizeof text - n, ".%09ldZ", static_cast<long>(shifted.st_mtim.tv_nsec));
        journal.after.modified = text;
    }
    if (!Unchanged(r.path, r.original)) {
        out.error = "it changed while being tagged (tag it again)";
        return out;
    }
    // Synced before the first byte is overwritten: from then on the journal is the only lasting
    // record of the old region.
    if (std::string e = WriteJournal(r.path, journal, true); !e.empty()) {
        out.error = e;
        return out;
    }
    const struct timespec times[2] = {r.original.st_atim, modified};
    std::vector<char> check(length);
    // The times are set after the data, since writing moves the modification time itself, and
    // fsync then covers both. The region is read back and compared before the write counts as
    // done.
    bool ok = WriteAll(fd.get(), after.data(), length, static_cast<off_t>(first)) && futimens(fd.get(), times) == 0 &&
              fsync(fd.get()) == 0 && ReadAll(fd.get(), check.data(), length, static_cast<off_t>(first)) &&
              std::memcmp(check.data(), after.data(), length) == 0;
    if (!ok) {
        // Saved first, as the rollback's own calls may overwrite errno.
        const int e = errno;
        // Put the region back as the journal holds it; the journal goes only once that held.
        const struct timespec old[2] = {r.original.st_atim, r.original.st_mtim};
        if (WriteAll(fd.get(), before.data(), length, static_cast<off_t>(first)) && futimens(fd.get(), old) == 0 &&
            fsync(fd.get()) == 0)
            RemoveSynced(JournalPathFor(r.path));
        // A read-back that merely differs sets no errno, hence the fallback to EIO.
        out.error = Cause(e ? e : EIO, "rewriting its tag region");
        return out;
    }
    // The new bytes are on disk from here on, so later trouble is a warning and not an error.
    out.written = true;
    const FileStamp now = StampFromStat(r.path);
    if (r.restamp && !r.restamp(journal.before, now)) {
        // The journal stays behind, which is what makes RecoverLeftovers take the file up again.
        out.warning = "its stored results could not be re-stamped (the next run finishes it)";
        return out;
    }
    // Not synced: should the removal be lost, the next run rolls a finished write back, which
    // leaves the file as it was and its results with it, and tags it again.
    unlink(JournalPathFor(r.path).c_str());
    return out;
}

WriteOutcome Replace(const Rewrite& r) {
    WriteOutcome out;
    out.way = WriteWay::Replaced;
    // A rename moves only this one name to the new inode; the other links would keep the old
    // content. InPlace keeps the inode and needs no such check.
    if (r.original.st_nlink > 1) {
        out.error = "it has " + std::to_string(r.original.st_nlink) +
                    " hard links and its new tags do not fit in its padding; a rewritten copy would break the links";
        return out;
    }
    const std::string copy = CopyPathFor(r.path);
    const std::string folder = FolderOf(r.path);
    // A copy left by a stopped run would make the O_EXCL open fail. That there usually is none is
    // no error, so the result is ignored.
    unlink(copy.c_str());
    // Readable by its owner alone until the file's own owner and permissions are given to it
    // below, so a private file's content is not exposed meanwhile.
    Fd fd(open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        out.error = Cause(errno, "writing a copy in " + folder);
        return out;
    }
    // The message is built before this runs, so the unlink cannot disturb the errno it was made
    // from.
    auto fail = [&](const std::string& why) {
        unlink(copy.c_str());
        SyncFolderOf(copy);
        out.error = why;
        return out;
    };
    const struct timespec times[2] = {r.original.st_atim, NewModified(r)};
    if (std::string e = WriteCopy(*r.edited, fd.get(), folder); !e.empty()) return fail(e);
    // Owner, then permissions, then attributes: a change of owner can clear the set-user-ID bits
    // and file capabilities, and a chmod after an ACL was copied would alter the ACL's mask.
    if (fchown(fd.get(), r.original.st_uid, r.original.st_gid) != 0)
        return fail(Cause(errno, "giving the copy the file's owner"));
    if (fchmod(fd.get(), r.original.st_mode & 07777) != 0)
        return fail(Cause(errno, "giving the copy the file's permissions"));
    if (std::string e = CopyAttributes(r.edited->Descriptor(), fd.get()); !e.empty()) return fail(e);
    // The times come after all content is written, or the writes would move them. The sync comes
    // before the rename, so that the name cannot come to stand for a copy whose data never reached
    // the disk.
    if (futimens(fd.get(), times) != 0 || fsync(fd.get()) != 0)
        return fail(Cause(errno, "syncing the copy in " + folder));
    // The proof is made on the copy as it is read back, not on what was meant for it.
    if (std::string e = ComparePackets({r.path}, {copy}, r.opusGainMayDiffer); !e.empty())
        return fail("the rewrite would change its audio (" + e + "); left as it was");
    if (r.checkTags) {
        TagLib::FileStream written(copy.c_str(), true);
        if (std::string e = written.isOpen() ? r.checkTags(written) : "the copy cannot be read back"; !e.empty())
            return fail("the rewritten tags do not read back as meant (" + e + "); left as it was");
    }
    // Closed before the rename, because close can still report a write error.
    if (!fd.CloseChecked()) return fail(Cause(errno, "closing the copy"));

    JournalRecord journal;
    journal.kind = JournalRecord::Replace;
    journal.before = StampFromStat(r.path);
    // Read from the copy itself: a rename keeps size and modification time, so this is the stamp
    // the path will show afterwards, and how RecoverLeftovers knows the rename took place.
    if (!StampOf(copy, journal.after)) return fail(Cause(errno, "reading the copy's size and time"));
    journal.beforeAccessed = r.original.st_atim;
    journal.beforeModified = r.original.st_mtim;
    // Checked again this late because copying and proving can take long, and the rename would
    // discard whatever someone else wrote in between.
    if (!Unchanged(r.path, r.original)) return fail("it changed while being tagged (tag it again)");
    // Only a process stopped between the rename and the re-stamp needs this journal, and such a
    // stop leaves the page cache behind it: it is not synced. Lost in a power cut, it leaves the
    // file whole and its results merely stale.
    if (std::string e = WriteJournal(r.path, journal, false); !e.empty()) return fail(e);
    if (rename(copy.c_str(), r.path.c_str()) != 0) {
        // The rename did not happen, so the journal has nothing to finish and goes; errno is saved
        // before that removal can change it.
        const int e = errno;
        RemoveSynced(JournalPathFor(r.path));
        return fail(Cause(e, "putting the copy in its place"));
    }
    out.written = true;
    // On this return and the next the journal is kept: the next run finds the `after` stamp on the
    // file and does the re-stamp.
    if (!SyncFolderOf(r.path)) {
        out.warning = Cause(errno, "syncing the folder");
        return out;
    }
    if (r.restamp && !r.restamp(journal.before, journal.after)) {
        out.warning = "its stored results could not be re-stamped (the next run finishes it)";
        return out;
    }
    unlink(JournalPathFor(r.path).c_str());
    return out;
}

}  // namespace

// Takes no lock itself. With an error in the outcome before InPlace or Replace is reached, nothing
// has been written.
WriteOutcome WriteSafely(const Rewrite& r) {
    WriteOutcome out;
    uint64_t first = 0, last = 0;
    // False has two meanings, told apart by ReadFailed: the file could not be read, or the edit
    // cannot be made in place.
    if (!r.edited->ChangedSpan(first, last)) {
        if (r.edited->ReadFailed()) {
            out.error = r.edited->ReadProblem();
            return out;
        }
        return Replace(r);
    }
    // An empty span means the file already holds these bytes: it counts as written, with no
    // journal, no new modification time and no re-stamp.
    if (first == last) {
        out.written = true;
        out.way = WriteWay::InPlace;
        return out;
    }
    const ByteSpan changed{first, last};
    // The rewritten side is served from the edit in memory over the file, so the proof comes
    // before any byte is written. The span lets an MP4-type file be proven by its index.
    if (std::string e = ComparePackets({r.path}, {"", nullptr, 0, r.edited}, r.opusGainMayDiffer, &changed); !e.empty()) {
        out.error = "the rewrite would change its audio (" + e + "); left as it was";
        return out;
    }
    if (r.checkTags) {
        if (std::string e = r.checkTags(*r.edited); !e.empty()) {
            out.error = "the rewritten tags do not read back as meant (" + e + "); left as it was";
            return out;
        }
    }
    return InPlace(r, first, last);
}

// "" means nothing was left or all of it was dealt with; `recovered` tells which. It is also true
// when a recovery was begun and failed.
std::string RecoverLeftovers(const std::string& path, const Restamp& restamp, bool& recovered) {
    recovered = false;
    const std::string copy = CopyPathFor(path);
    JournalRecord journal;
    JournalState state = ReadJournal(path, journal);
    struct stat leftCopy;
    // A first look without the lock, so that a file with nothing beside it costs no locking.
    if (state == JournalState::None && lstat(copy.c_str(), &leftCopy) != 0) return "";
    const FileLock lock(path);
    if (lock.Busy()) return "another tag run is writing it; what it has beside it is left to that run";
    state = ReadJournal(path, journal);  // that run may have finished meanwhile
    if (state != JournalState::Found) {
        // No journal, or one never finished: the file itself was not touched.
        struct stat st;
        const bool leftCopy = lstat(copy.c_str(), &st) == 0;
        if (!leftCopy && state == JournalState::None) return "";
        recovered = true;
        if (!RemoveSynced(copy) || !RemoveSynced(JournalPathFor(path)))
            return Cause(errno, "removing what a stopped run left beside it");
        return "";
    }
    recovered = true;
    FileStamp now;
    if (ReadFileStamp(path, now) != 0) return Cause(errno, "reading it to finish a stopped run");
    if (journal.kind == JournalRecord::Replace) {
        // The `after` stamp shows the rename happened and only the re-stamp may be missing; the
        // `before` stamp shows it did not, and just the leftovers go. With neither, someone else
        // wrote the file and nothing is touched.
        if (now.size == journal.after.size && now.modified == journal.after.modified) {
            if (restamp && !restamp(journal.before, journal.after))
                return "its stored results could not be re-stamped";
        } else if (!(now.size == journal.before.size && now.modified == journal.before.modified)) {
            return "it changed after a stopped run; its journal " + JournalPathFor(path) + " is kept for you to look at";
        }
        // The journal goes last: stopped between the two removals, the next run still finds it and
        // comes back here.
        if (!RemoveSynced(copy) || !RemoveSynced(JournalPathFor(path)))
            return Cause(errno, "removing what a stopped run left beside it");
        return "";
    }
    // Only the size is compared, since a write stopped midway leaves a modification time that
    // matches neither stamp. With the size unchanged, the journal's offset still fits.
    if (now.size != journal.before.size)
        return "it changed after a stopped run; its journal " + JournalPathFor(path) + " is kept for you to look at";
    Fd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    const struct timespec old[2] = {journal.beforeAccessed, journal.beforeModified};
    // The whole old region is written back whether none, part or all of it had been replaced, so
    // repeating this after another stop gives the same result.
    if (fd.get() < 0 ||
        !WriteAll(fd.get(), reinterpret_cast<const char*>(journal.original.data()), journal.original.size(),
                  static_cast<off_t>(journal.offset)) ||
        futimens(fd.get(), old) != 0 || fsync(fd.get()) != 0)
        return Cause(errno, "putting back the region a stopped run was rewriting");
    // `now` was read before the region was put back. If it already equalled `before`, the new time
    // was never set and no results were moved; otherwise they may carry the `after` stamp and are
    // moved back.
    if (restamp && !(now.size == journal.before.size && now.modified == journal.before.modified) &&
        !restamp(journal.after, journal.before))
        return "its stored results could not be re-stamped";
    // Removed only once file and results are both back, so a failure above leaves it for another
    // try.
    if (!RemoveSynced(JournalPathFor(path))) return Cause(errno, "removing its journal");
    return "";
}

}  // namespace cli::tagging
