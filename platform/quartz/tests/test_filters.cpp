#include "test_filters.h"

#include <chrono>
#include <cstring>

namespace quartz_test {

namespace {
constexpr LONG kRate = 44100;
constexpr LONG kBlockAlign = 4;
constexpr REFERENCE_TIME kUnits = 10000000;

REFERENCE_TIME frame_time(LONGLONG frames) { return frames * kUnits / kRate; }
LONGLONG time_frame(REFERENCE_TIME t) { return t * kRate / kUnits; }
}  // namespace

void fill_tone_type(CMediaType* mt, const GUID& subtype) {
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetSampleSize(kBlockAlign);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = kRate;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = kBlockAlign;
    wfx.nAvgBytesPerSec = kRate * kBlockAlign;
    mt->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
}

TonePin::TonePin(ToneSource* filter, HRESULT* phr, const ToneSettings& settings)
    : CSourceStream("tone", phr, filter, OLESTR("Out")),
      CSourceSeeking("tone seeking", static_cast<IPin*>(this), phr, &m_seekLock),
      m_settings(settings) {
    m_rtDuration = m_rtStop = settings.duration;
}

TonePin::~TonePin() {
    if (ThreadExists()) {
        StopStream();
        Exit();
        Close();
    }
}

STDMETHODIMP TonePin::QueryInterface(REFIID riid, void** ppv) { return NonDelegatingQueryInterface(riid, ppv); }
STDMETHODIMP_(ULONG) TonePin::AddRef() { return CSourceStream::NonDelegatingAddRef(); }
STDMETHODIMP_(ULONG) TonePin::Release() { return CSourceStream::NonDelegatingRelease(); }

STDMETHODIMP TonePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT TonePin::GetMediaType(CMediaType* pmt) {
    fill_tone_type(pmt, m_settings.subtype);
    return S_OK;
}

HRESULT TonePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES want = *request, actual;
    if (want.cBuffers < m_settings.buffers) want.cBuffers = m_settings.buffers;
    if (want.cbBuffer < m_settings.framesPerBuffer * kBlockAlign) want.cbBuffer = m_settings.framesPerBuffer * kBlockAlign;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= m_settings.framesPerBuffer * kBlockAlign ? S_OK : E_FAIL;
}

HRESULT TonePin::OnThreadStartPlay() {
    REFERENCE_TIME start, stop;
    double rate;
    {
        CAutoLock lock(&m_seekLock);
        start = m_rtStart;
        stop = m_rtStop;
        rate = m_dRateSeeking;
        m_firstFrame = m_frame = time_frame(start);
    }
    return DeliverNewSegment(start, stop, rate);
}

HRESULT TonePin::FillBuffer(IMediaSample* sample) {
    LONGLONG lastFrame;
    {
        CAutoLock lock(&m_seekLock);
        lastFrame = time_frame(m_rtStop);
    }
    if (m_frame >= lastFrame) return S_FALSE;
    LONGLONG frames = lastFrame - m_frame;
    if (frames > m_settings.framesPerBuffer) frames = m_settings.framesPerBuffer;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    auto* pcm = reinterpret_cast<int16_t*>(data);
    for (LONGLONG i = 0; i < frames; ++i) {
        auto value = static_cast<int16_t>((m_frame + i) & 0xFFFF);
        pcm[2 * i] = pcm[2 * i + 1] = value;
    }
    sample->SetActualDataLength(static_cast<LONG>(frames * kBlockAlign));
    REFERENCE_TIME start = frame_time(m_frame - m_firstFrame);
    REFERENCE_TIME end = frame_time(m_frame + frames - m_firstFrame);
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);
    m_frame += frames;
    if (m_settings.recordBuffers) {
        std::lock_guard<std::mutex> guard(m_filledMutex);
        m_filled.push_back(data);
    }
    return S_OK;
}

std::vector<BYTE*> TonePin::filled() {
    std::lock_guard<std::mutex> guard(m_filledMutex);
    return m_filled;
}

HRESULT TonePin::ChangeStart() {
    // Restart the stream from the new position when it flows; otherwise the next run starts there.
    if (ThreadExists()) {
        DeliverBeginFlush();
        StopStream();
        DeliverEndFlush();
        PauseStream();
    }
    return S_OK;
}

ToneSource::ToneSource(const ToneSettings& settings) : CSource("tone source", nullptr, CLSID_ToneSource) {
    HRESULT hr = S_OK;
    m_pin = new TonePin(this, &hr, settings);
}

WatchingFilter::WatchingFilter(LONG failAt, bool keepAddresses)
    : CTransInPlaceFilter("watching filter", nullptr, CLSID_WatchingFilter, nullptr, false),
      m_failAt(failAt),
      m_keepAddresses(keepAddresses) {}

HRESULT WatchingFilter::CheckInputType(const CMediaType* mt) {
    return *mt->Type() == MEDIATYPE_Audio && *mt->Subtype() == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT WatchingFilter::Transform(IMediaSample* sample) {
    LONG n = ++samples;
    bytes += sample->GetActualDataLength();
    if (m_keepAddresses) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_seen.push_back(data);
    }
    return n == m_failAt ? E_FAIL : S_OK;
}

std::vector<BYTE*> WatchingFilter::seen() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_seen;
}

TestConverter::TestConverter() : CTransformFilter("test converter", nullptr, CLSID_TestConverter) {}

HRESULT TestConverter::CheckInputType(const CMediaType* mt) {
    return *mt->Type() == MEDIATYPE_Audio && *mt->Subtype() == MEDIASUBTYPE_TestCoded ? S_OK
                                                                                       : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestConverter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    return *out->Type() == MEDIATYPE_Audio && *out->Subtype() == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestConverter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES upstream{}, want = *request, actual;
    IMemAllocator* in = InputPin()->PeekAllocator();
    if (in) in->GetProperties(&upstream);
    want.cBuffers = upstream.cBuffers > 2 ? upstream.cBuffers : 2;
    want.cbBuffer = upstream.cbBuffer > 4 ? upstream.cbBuffer : 4;
    want.cbAlign = 1;
    return alloc->SetProperties(&want, &actual);
}

HRESULT TestConverter::GetMediaType(int position, CMediaType* mt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    fill_tone_type(mt, MEDIASUBTYPE_PCM);
    return S_OK;
}

HRESULT TestConverter::Transform(IMediaSample* in, IMediaSample* out) {
    BYTE *from = nullptr, *to = nullptr;
    in->GetPointer(&from);
    out->GetPointer(&to);
    LONG length = in->GetActualDataLength();
    if (length > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(to, from, static_cast<size_t>(length));
    return out->SetActualDataLength(length);
}

RecordingRenderer::RecordingRenderer() : CBaseRenderer(CLSID_RecordingRenderer, "recording renderer", nullptr, nullptr) {}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* mt) {
    return *mt->Type() == MEDIATYPE_Audio && *mt->Subtype() == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT RecordingRenderer::DoRenderSample(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, end = 0;
    sample->GetTime(&start, &end);
    LONGLONG frames = sample->GetActualDataLength() / kBlockAlign;
    LONGLONG first = time_frame(InputPin()->CurrentStartTime()) + time_frame(start);
    // Times are rounded down to 100 ns, so the index worked out from them may be one short.
    auto* pcm = reinterpret_cast<const int16_t*>(data);
    LONGLONG wrong = 0;
    for (LONGLONG i = 0; i < frames; ++i) {
        auto expected = static_cast<int16_t>((first + i) & 0xFFFF);
        auto previous = static_cast<int16_t>((first + i + 1) & 0xFFFF);
        if ((pcm[2 * i] != expected && pcm[2 * i] != previous) || pcm[2 * i + 1] != pcm[2 * i]) ++wrong;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_firstStart < 0) m_firstStart = InputPin()->CurrentStartTime() + start;
    ++m_samples;
    m_frames += frames;
    m_wrong += wrong;
    m_seen.push_back(data);
    return S_OK;
}

// The end is recorded before the base class sends EC_COMPLETE: whoever receives the graph's
// EC_COMPLETE must already see every renderer as ended.
HRESULT RecordingRenderer::EndOfStream() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bEnded = true;
        m_ended.notify_all();
    }
    return CBaseRenderer::EndOfStream();
}

bool RecordingRenderer::WaitForEnd(DWORD ms) {
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_ended.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_bEnded; });
}

LONG RecordingRenderer::samples() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_samples;
}

LONGLONG RecordingRenderer::frames() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_frames;
}

LONGLONG RecordingRenderer::wrongFrames() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_wrong;
}

REFERENCE_TIME RecordingRenderer::firstStart() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_firstStart;
}

std::vector<BYTE*> RecordingRenderer::seen() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_seen;
}

}  // namespace quartz_test
