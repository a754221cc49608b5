#include "quartz/media/async_reader_source.h"

#include <algorithm>
#include <climits>

namespace media {

AsyncReaderSource::AsyncReaderSource(IAsyncReader* reader) : reader_(reader) { reader_->AddRef(); }

AsyncReaderSource::~AsyncReaderSource() { reader_->Release(); }

int64_t AsyncReaderSource::length() {
    LONGLONG total = 0, available = 0;
    if (FAILED(reader_->Length(&total, &available))) return -1;
    return total;
}

int64_t AsyncReaderSource::read_at(int64_t offset, uint8_t* buffer, int64_t size) {
    // SyncRead answers S_FALSE for a read that runs past the end without saying how far it got,
    // so reads are cut at the length first.
    int64_t total = length();
    if (total < 0 || offset < 0) return -1;
    if (offset >= total) return 0;
    int64_t wanted = std::min({size, total - offset, int64_t(INT_MAX)});
    HRESULT hr = reader_->SyncRead(offset, LONG(wanted), buffer);
    return hr == S_OK ? wanted : -1;
}

}  // namespace media
