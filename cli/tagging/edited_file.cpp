/*
 * Presents a file opened read-only as if it had been edited. The content is an ordered list of
 * pieces whose lengths add up to m_size; reads walk the list, and every edit, TagLib's included,
 * comes down to Replace, which cuts the list at both ends of a range and swaps what lies between.
 * TagLib's calls work at m_position, while ReadAt and Replace take their own offsets. A failed
 * read of the file is remembered in m_readErrno, because readBlock can only return an empty block,
 * so ReadFailed has to be asked after TagLib has run.
 */
#include "edited_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cli::tagging {

EditedFile::EditedFile(const std::string& path) : m_path(path) {
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0 || fstat(m_fd, &m_original) != 0) {
        // The reason is put into words before close, which may overwrite errno. Setting the
        // descriptor to -1 then makes isOpen false and keeps the destructor from closing it twice.
        m_error = std::string("cannot be read: ") + std::strerror(errno);
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        return;
    }
    m_size = static_cast<uint64_t>(m_original.st_size);
    // An empty file starts with no pieces at all, as no piece may have length zero.
    if (m_size > 0) m_pieces.push_back({m_size, 0, nullptr, 0});
}

EditedFile::~EditedFile() {
    if (m_fd >= 0) close(m_fd);
}

std::string EditedFile::ReadProblem() const {
    if (m_readErrno == 0) return "";
    return std::string("cannot be read: ") +
           (m_readErrno == ENODATA ? "it became shorter while read" : std::strerror(m_readErrno));
}

bool EditedFile::ReadOriginal(uint64_t at, void* out, size_t count) const {
    auto* to = static_cast<char*>(out);
    while (count > 0) {
        // pread may give less than was asked, hence the loop, and it leaves the descriptor's own
        // offset alone.
        const ssize_t n = pread(m_fd, to, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // No later success clears this, so one failed read marks the whole object.
            m_readErrno = n < 0 ? errno : ENODATA;  // ENODATA: it became shorter than it was
            return false;
        }
        to += n;
        at += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool EditedFile::ReadAt(uint64_t at, void* out, size_t count) const {
    // Written as a subtraction because at + count could overflow. A range beyond the content is
    // refused without being recorded as a read failure.
    if (at > m_size || count > m_size - at) return false;
    auto* to = static_cast<char*>(out);
    uint64_t start = 0;
    for (const Piece& p : m_pieces) {
        if (count == 0) break;
        const uint64_t end = start + p.length;
        // With pieces of 100, 10 and 900 bytes, a read of 20 at 95 takes 5 from the first, all 10
        // of the second and 5 from the third.
        if (at < end) {
            const uint64_t within = at - start;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, p.length - within));
            if (p.bytes) std::memcpy(to, p.bytes->data() + p.from + within, n);
            else if (!ReadOriginal(p.fileOffset + within, to, n)) return false;
            to += n;
            at += n;
            count -= n;
        }
        start = end;
    }
    return count == 0;
}

size_t EditedFile::SplitAt(uint64_t at) {
    uint64_t start = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& p = m_pieces[i];
        // A cut that already exists is reused, so no empty piece arises.
        if (at == start) return i;
        if (at < start + p.length) {
            const uint64_t head = at - start;
            // The copy shares the bytes in memory and only its start and length change. A
            // 1000-byte file piece at offset 0, cut at 300, becomes 300 bytes at 0 and 700 at 300,
            // and the index returned is 1.
            Piece tail = p;
            tail.length = p.length - head;
            if (tail.bytes) tail.from += static_cast<size_t>(head);
            else tail.fileOffset += head;
            // Must come before the insert, which may move the vector's storage and leave `p`
            // dangling.
            p.length = head;
            m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
        start += p.length;
    }
    return m_pieces.size();
}

void EditedFile::Replace(uint64_t at, uint64_t removed, const std::string& bytes) {
    at = std::min(at, m_size);
    removed = std::min(removed, m_size - at);
    // The lower cut is made first: the second lies at or after it, so it cannot shift `first`.
    // Replacing 50 bytes at 300 of a 1000-byte file with 80 leaves 300 file bytes, 80 in memory
    // and 650 from file offset 350, 1030 in all.
    const size_t first = SplitAt(at);
    const size_t last = SplitAt(at + removed);
    m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                   m_pieces.begin() + static_cast<std::ptrdiff_t>(last));
    if (!bytes.empty())
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                        Piece{bytes.size(), 0, std::make_shared<const std::string>(bytes), 0});
    m_size = m_size - removed + bytes.size();
}

bool EditedFile::ChangedSpan(uint64_t& first, uint64_t& last) const {
    if (m_size != static_cast<uint64_t>(m_original.st_size)) return false;
    // The runs that are not the file's own bytes where they lie.
    bool any = false;
    uint64_t start = 0;
    for (const Piece& p : m_pieces) {
        // A run of the file counts as unchanged only if it still lies at its own offset; a moved
        // one has to be compared like new bytes.
        if (p.bytes || p.fileOffset != start) {
            if (!any) first = start;
            last = start + p.length;
            any = true;
        }
        start += p.length;
    }
    if (!any) {
        first = last = 0;
        return true;
    }
    // Narrowed to the bytes that differ: TagLib writes a whole tag with its padding back.
    std::string was(static_cast<size_t>(last - first), '\0'), now(was.size(), '\0');
    if (!ReadOriginal(first, was.data(), was.size()) || !ReadAt(first, now.data(), now.size())) return false;
    size_t from = 0, to = was.size();
    while (from < to && was[from] == now[from]) ++from;
    while (to > from && was[to - 1] == now[to - 1]) --to;
    // `last` is worked out before `first` moves, as both offsets count from the old start. For a
    // span of 100 to 200 that differs only in bytes 110 to 119, from is 10 and to is 20, giving
    // 110 and 120.
    last = first + to;
    first += from;
    if (first == last) first = last = 0;
    return true;
}

TagLib::ByteVector EditedFile::readBlock(unsigned long length) {
    // A seek may have left the position past the end; the inner min then makes the remaining
    // length 0 instead of letting the subtraction wrap.
    const uint64_t n = std::min<uint64_t>(length, m_size - std::min(m_position, m_size));
    TagLib::ByteVector block(static_cast<unsigned int>(n), '\0');
    if (n > 0 && !ReadAt(m_position, block.data(), static_cast<size_t>(n))) return TagLib::ByteVector();
    m_position += n;
    return block;
}

void EditedFile::writeBlock(const TagLib::ByteVector& data) {
    if (m_position > m_size) truncate(static_cast<long>(m_position));  // past the end: the gap is zeros
    const uint64_t at = m_position;
    // Overwrites what is there and extends the content with the rest: 20 bytes written at 90 of
    // 100 replace 10 and bring the size to 110.
    Replace(at, std::min<uint64_t>(data.size(), m_size - at), std::string(data.data(), data.size()));
    m_position = at + data.size();
}

void EditedFile::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    Replace(start, replace, std::string(data.data(), data.size()));
    m_position = std::min<uint64_t>(start, m_size) + data.size();
}

void EditedFile::removeBlock(unsigned long start, unsigned long length) {
    Replace(start, length, std::string());
    m_position = m_size;  // where TagLib's own streams leave it
}

void EditedFile::seek(long offset, Position p) {
    // Worked out in signed numbers so that a move before the start can be seen and stopped at 0. A
    // position past the end is kept, and writeBlock fills the gap if something is written there.
    int64_t to = offset;
    if (p == Current) to += static_cast<int64_t>(m_position);
    else if (p == End) to += static_cast<int64_t>(m_size);
    m_position = to < 0 ? 0 : static_cast<uint64_t>(to);
}

void EditedFile::truncate(long length) {
    const uint64_t to = length < 0 ? 0 : static_cast<uint64_t>(length);
    if (to < m_size) Replace(to, m_size - to, std::string());
    else if (to > m_size) Replace(m_size, 0, std::string(static_cast<size_t>(to - m_size), '\0'));
}

}  // namespace cli::tagging
