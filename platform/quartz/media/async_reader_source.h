// The bytes behind an upstream IAsyncReader, so that the media parser reads the file only through
// the pin it is connected to.
#pragma once

#include <dshow.h>

#include "quartz/media/byte_source.h"

namespace media {

class AsyncReaderSource final : public ByteSource {
public:
    // Holds a reference to the reader for its life.
    explicit AsyncReaderSource(IAsyncReader* reader);
    ~AsyncReaderSource() override;
    AsyncReaderSource(const AsyncReaderSource&) = delete;
    AsyncReaderSource& operator=(const AsyncReaderSource&) = delete;

    int64_t read_at(int64_t offset, uint8_t* buffer, int64_t size) override;
    int64_t length() override;

private:
    IAsyncReader* reader_;
};

}  // namespace media
