// A renderer for the tests that keeps the PCM it receives, with the samples' time stamps, and can
// be made to take one PCM format only (as an acquirer that wants 16-bit stereo would).
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include <streams.h>

#include "quartz/media/pcm_format.h"

DEFINE_GUID(CLSID_PcmCollector, 0x3f1e2d4c, 0x5b6a, 0x4798, 0x8a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71);

class CPcmCollector : public CBaseRenderer {
public:
    explicit CPcmCollector(std::optional<media::PcmFormat> only = std::nullopt);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;

    // Waits up to the time-out for the end of the stream; true when it came.
    bool WaitForEnd(int milliseconds = 20000);
    // Forgets what came so far (before a run that should give it again).
    void Clear();

    media::PcmFormat format;
    std::vector<uint8_t> pcm;
    std::vector<REFERENCE_TIME> starts;  // of each sample
    REFERENCE_TIME last_stop = 0;         // of the last sample
    bool gap = false;                     // a sample did not start exactly where the previous one ended
    int discontinuities = 0;

private:
    std::optional<media::PcmFormat> only_;
    REFERENCE_TIME expected_ = 0;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool eos_ = false;
};
