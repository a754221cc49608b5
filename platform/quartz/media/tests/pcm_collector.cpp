#include "pcm_collector.h"

#include <chrono>
#include <cstdlib>

#include "quartz/media/media_types.h"

CPcmCollector::CPcmCollector(std::optional<media::PcmFormat> only)
    : CBaseRenderer(CLSID_PcmCollector, "PCM collector", nullptr, nullptr), only_(only) {}

HRESULT CPcmCollector::CheckMediaType(const CMediaType* pmt) {
    media::PcmFormat f;
    if (!pmt || !media::pcm_format_of(*pmt, &f)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (only_ && !(f.sample_format == only_->sample_format && f.channels == only_->channels &&
                   f.sample_rate == only_->sample_rate))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CPcmCollector::SetMediaType(const CMediaType* pmt) {
    media::pcm_format_of(*pmt, &format);
    return CBaseRenderer::SetMediaType(pmt);
}

HRESULT CPcmCollector::DoRenderSample(IMediaSample* pSample) {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    long length = pSample->GetActualDataLength();
    pcm.insert(pcm.end(), data, data + length);
    REFERENCE_TIME start = 0, end = 0;
    if (SUCCEEDED(pSample->GetTime(&start, &end))) {
        if (!starts.empty() && start != expected_) gap = true;
        starts.push_back(start);
        expected_ = last_stop = end;
    }
    if (pSample->IsDiscontinuity() == S_OK) ++discontinuities;
    return S_OK;
}

HRESULT CPcmCollector::EndOfStream() {
    HRESULT hr = CBaseRenderer::EndOfStream();
    std::lock_guard<std::mutex> lock(mutex_);
    eos_ = true;
    ended_.notify_all();
    return hr;
}

HRESULT CPcmCollector::BeginFlush() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        eos_ = false;
    }
    return CBaseRenderer::BeginFlush();
}

bool CPcmCollector::WaitForEnd(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return eos_; });
}

void CPcmCollector::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    pcm.clear();
    starts.clear();
    last_stop = 0;
    gap = false;
    discontinuities = 0;
    eos_ = false;
}
