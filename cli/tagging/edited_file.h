// A file's bytes with edits laid over them, for TagLib to render tags into without the file ever
// being written or read whole. The content is a list of pieces, each either a run of the file's
// own bytes or bytes in memory: TagLib's reads are served from the file as it goes, and its writes,
// inserts and removals only split pieces. A tag that fits in its padding leaves one small piece in
// memory at the offset it had; a tag that grows leaves the audio as a piece of the file, moved.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <taglib/tiostream.h>

#include "packet_check.h"

namespace cli::tagging {

class EditedFile : public TagLib::IOStream, public ByteSource {
public:
    // Opens the file for reading; when that fails, !isOpen() and Error() says why.
    explicit EditedFile(const std::string& path);
    ~EditedFile() override;
    EditedFile(const EditedFile&) = delete;
    EditedFile& operator=(const EditedFile&) = delete;

    const std::string& Error() const { return m_error; }
    const struct stat& Original() const { return m_original; }  // the file as opened
    int Descriptor() const { return m_fd; }

    // One run of the content: `length` bytes of the file from `fileOffset`, or of `bytes`.
    struct Piece {
        uint64_t length = 0;
        uint64_t fileOffset = 0;                   // when bytes is null
        std::shared_ptr<const std::string> bytes;  // else these, from `from`
        size_t from = 0;
    };
    const std::vector<Piece>& Pieces() const { return m_pieces; }

    // The content as edited.
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t at, void* out, size_t count) const override;
    // Puts `bytes` in place of the `removed` bytes at `at`.
    void Replace(uint64_t at, uint64_t removed, const std::string& bytes);
    // True once a read of the file failed or came short: what TagLib made of it is not to be trusted.
    bool ReadFailed() const { return m_readErrno != 0; }
    std::string ReadProblem() const;  // why, in words
    // Reads the file's own bytes, without the edits.
    bool ReadOriginal(uint64_t at, void* out, size_t count) const;
    // When the size is the file's: the span [first, last) outside which the content is the file's
    // own bytes, found by comparing the edited runs with the file (first == last when nothing
    // differs). False when the size differs, or on a read error.
    bool ChangedSpan(uint64_t& first, uint64_t& last) const;

    // TagLib's stream.
    TagLib::FileName name() const override { return m_path.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return m_fd >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return static_cast<long>(m_position); }
    long length() override { return static_cast<long>(m_size); }
    void truncate(long length) override;

private:
    // Splits the piece holding `at` so that a piece starts there; the index of that piece.
    size_t SplitAt(uint64_t at);

    std::string m_path;
    int m_fd = -1;
    struct stat m_original{};
    std::string m_error;
    std::vector<Piece> m_pieces;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
    mutable int m_readErrno = 0;
};

}  // namespace cli::tagging
