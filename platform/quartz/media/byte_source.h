// Random-access bytes of a media file. The media parser reads through its upstream IAsyncReader and
// the ASF reader through its own file, so that libavformat never opens a file by name itself.
#pragma once

#include <cstdint>
#include <string>

namespace media {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Copies up to size bytes starting at offset into buffer. Returns the number of bytes copied,
    // which is less than size only at the end of the data, or -1 when the bytes cannot be read.
    virtual int64_t read_at(int64_t offset, uint8_t* buffer, int64_t size) = 0;

    // Total length in bytes, or -1 when it is not known.
    virtual int64_t length() = 0;
};

// A file of the POSIX file system, read with pread so that several readers may share it.
class FileByteSource final : public ByteSource {
public:
    FileByteSource() = default;
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    // Returns 0, or the errno of the failed open (a folder counts as EISDIR).
    int open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }

    int64_t read_at(int64_t offset, uint8_t* buffer, int64_t size) override;
    int64_t length() override { return length_; }

private:
    int fd_ = -1;
    int64_t length_ = -1;
};

}  // namespace media
