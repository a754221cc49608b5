/*
 * Feeds the output pins of an opened media file from one thread. OpenMedia builds the demuxer and
 * a pin for each audio stream, Pause starts StreamingLoop, and the loop hands each packet to the
 * connected pin whose stream index matches. The pins' seeking calls read or change the positions
 * kept in the filter, so a seek on one pin moves them all. A seek while streaming flushes
 * downstream, joins the thread and starts a new run. Start, stop and the beginning flag are handed
 * to the loop under m_csSeek, while m_stopRequested is the atomic flag that ends it.
 */
#include "quartz/media/media_source.h"

#include <algorithm>
#include <limits>
#include <string>

#include "quartz/baseclasses/media_time_seeking.h"
#include "quartz/media/media_time.h"

namespace {

constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                               AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                               AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// Turns the reason a demuxer could not be opened into a failure code. Whatever is neither a read
// error nor unknown media, ok included, becomes VFW_E_UNSUPPORTED_AUDIO, so the result is a
// failure whatever was passed.
HRESULT open_failure(media::OpenResult result) {
    switch (result) {
    case media::OpenResult::read_error: return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    case media::OpenResult::not_media: return VFW_E_INVALID_FILE_FORMAT;
    default: return VFW_E_UNSUPPORTED_AUDIO;
    }
}

}  // namespace

// ---- the output pin -----------------------------------------------------------------------

CMediaStreamPin::CMediaStreamPin(const char* pObjectName, CMediaSource* pFilter, HRESULT* phr,
                                 LPCWSTR pName, int streamIndex)
    : CBaseOutputPin(pObjectName, pFilter, pFilter->pStateLock(), phr, pName),
      m_pSource(pFilter),
      m_streamIndex(streamIndex) {}

STDMETHODIMP CMediaStreamPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMediaStreamPin::CheckMediaType(const CMediaType* pmt) {
    return pmt && *pmt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// A pin offers exactly one type, at position 0. CheckMediaType compares with the same m_type, so
// what is offered here is also what is accepted.
HRESULT CMediaStreamPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(m_type);
}

STDMETHODIMP CMediaStreamPin::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    *pCapabilities = kSeekingCaps;
    return S_OK;
}

STDMETHODIMP CMediaStreamPin::CheckCapabilities(DWORD* pCapabilities) {
    return platform::check_seeking_capabilities(pCapabilities, kSeekingCaps);
}

STDMETHODIMP CMediaStreamPin::IsFormatSupported(const GUID* pFormat) { return platform::is_media_time_format(pFormat); }

STDMETHODIMP CMediaStreamPin::QueryPreferredFormat(GUID* pFormat) { return platform::get_media_time_format(pFormat); }

STDMETHODIMP CMediaStreamPin::GetTimeFormat(GUID* pFormat) { return platform::get_media_time_format(pFormat); }

STDMETHODIMP CMediaStreamPin::IsUsingTimeFormat(const GUID* pFormat) { return platform::is_media_time_format(pFormat); }

STDMETHODIMP CMediaStreamPin::SetTimeFormat(const GUID* pFormat) {
    return platform::set_media_time_format(pFormat, E_INVALIDARG);
}

REFERENCE_TIME CMediaStreamPin::Duration() const {
    const media::Demuxer* demuxer = m_pSource->Demuxer();
    if (!demuxer) return 0;
    // A measured end replaces the length only where that length was a guess. It is -1 until a run
    // has read to the end of the file, so the test for >= 0 keeps the guess until then.
    if (demuxer->duration_is_estimate() && m_measuredEnd >= 0) return m_measuredEnd;
    return demuxer->duration(m_streamIndex);
}

STDMETHODIMP CMediaStreamPin::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    // This stream's, not the file's longest: what is delivered downstream is compared with it.
    *pDuration = Duration();
    return S_OK;
}

STDMETHODIMP CMediaStreamPin::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    *pStop = m_pSource->StopPosition();
    return S_OK;
}

STDMETHODIMP CMediaStreamPin::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    *pCurrent = m_pSource->CurrentPosition();
    return S_OK;
}

STDMETHODIMP CMediaStreamPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                LONGLONG Source, const GUID* pSourceFormat) {
    return platform::convert_media_time(pTarget, pTargetFormat, Source, pSourceFormat);
}

STDMETHODIMP CMediaStreamPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                           DWORD dwStopFlags) {
    return m_pSource->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CMediaStreamPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent) *pCurrent = m_pSource->CurrentPosition();
    if (pStop) *pStop = m_pSource->StopPosition();
    return S_OK;
}

STDMETHODIMP CMediaStreamPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    // The longest stream's length, not this pin's as in GetDuration, because a seek applies to all
    // streams.
    if (pLatest) *pLatest = m_pSource->Duration();
    return S_OK;
}

STDMETHODIMP CMediaStreamPin::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

STDMETHODIMP CMediaStreamPin::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    *pdRate = 1.0;
    return S_OK;
}

STDMETHODIMP CMediaStreamPin::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

// ---- the filter ---------------------------------------------------------------------------

CMediaSource::CMediaSource(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CMediaSource::~CMediaSource() {
    // The loop uses the demuxer and the pins through plain pointers, so the thread must be joined
    // before CloseMedia destroys them.
    StopStreaming();
    CloseMedia();
}

CMediaStreamPin* CMediaSource::Output(int n) const {
    return n >= 0 && n < OutputCount() ? m_outputs[size_t(n)].get() : nullptr;
}

HRESULT CMediaSource::OpenMedia(std::unique_ptr<media::ByteSource> source) {
    CloseMedia();
    media::OpenResult result = media::OpenResult::ok;
    // The demuxer is opened on the object itself, not on the unique_ptr. Moving the pointer into
    // m_source afterwards leaves that object at the same address.
    auto demuxer = media::Demuxer::open(*source, &result);
    if (!demuxer) return open_failure(result);
    m_source = std::move(source);
    m_demuxer = std::move(demuxer);
    m_atBeginning = true;
    m_start = 0;
    m_stop = -1;
    m_position = 0;

    // Pins are numbered from 1 without gaps, apart from the stream index: audio at indexes 1 and 3
    // gives pins number 1 and 2.
    int number = 0;
    for (int index : m_demuxer->audio_streams()) {
        HRESULT hr = S_OK;
        std::unique_ptr<CMediaStreamPin> pin(CreateOutputPin(index, ++number, &hr));
        // One pin that fails undoes the whole opening, including the pins made before it. A null
        // pin that came with a success code is reported as E_OUTOFMEMORY.
        if (!pin || FAILED(hr)) {
            CloseMedia();
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        m_outputs.push_back(std::move(pin));
    }
    IncrementPinVersion();
    return S_OK;
}

void CMediaSource::CloseMedia() {
    for (auto& pin : m_outputs) {
        // IPin::Disconnect releases only the side it is called on, so both ends are disconnected
        // here before the pin is destroyed.
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    if (!m_outputs.empty()) IncrementPinVersion();
    m_outputs.clear();
    // The demuxer reads from the source, so it goes first.
    m_demuxer.reset();
    m_source.reset();
}

REFERENCE_TIME CMediaSource::Duration() const {
    REFERENCE_TIME longest = 0;
    for (const auto& pin : m_outputs) longest = std::max(longest, pin->Duration());
    return longest;
}

REFERENCE_TIME CMediaSource::StopPosition() const { return m_stop >= 0 ? m_stop : Duration(); }

STDMETHODIMP CMediaSource::Pause() {
    CAutoLock lock(&m_csFilter);
    // Taken before the base class changes m_State. Only the step from stopped to paused starts the
    // thread; pausing a running graph finds it already there.
    bool starting = m_State == State_Stopped;
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && starting && m_demuxer) StartStreaming();
    return hr;
}

STDMETHODIMP CMediaSource::Stop() {
    // The streaming thread must see the stop before the allocators are decommitted, so that a
    // GetDeliveryBuffer that fails because of the decommit is taken for the stop it is.
    m_stopRequested = true;
    HRESULT hr;
    {
        CAutoLock lock(&m_csFilter);
        hr = CBaseFilter::Stop();
    }
    // Joined after m_csFilter is released, so that a call the thread is still making can take that
    // lock and return. By then the base class has made the pins inactive, which also wakes a
    // thread waiting for a buffer.
    StopStreaming();
    return hr;
}

void CMediaSource::StartStreaming() {
    CAutoLock lock(&m_csSeek);
    if (m_thread.joinable()) m_thread.join();
    // Cleared only after the join. Done earlier, it could let a loop that was told to stop carry
    // on.
    m_stopRequested = false;
    m_thread.start([this] { StreamingLoop(); });
}

void CMediaSource::StopStreaming() {
    m_stopRequested = true;
    // A thread that joined itself would never return, so a stop that arrives on the streaming
    // thread only sets the flag.
    if (m_thread.joinable() && !m_thread.is_current()) m_thread.join();
}

// Works out both positions first, then interrupts the stream if the current one changes. With
// m_position at 50,000,000, a relative current of -20,000,000 gives a start of 30,000,000, and an
// incremental stop of 10,000,000 then gives 40,000,000. With AM_SEEKING_ReturnTime the caller gets
// these absolute values back in place of the offsets.
HRESULT CMediaSource::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                   DWORD dwStopFlags) {
    DWORD currentMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentMode && !pCurrent) || (stopMode && !pStop)) return E_POINTER;
    if (currentMode == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    if (!m_demuxer) return VFW_E_NOT_CONNECTED;

    CAutoLock lock(&m_csSeek);
    REFERENCE_TIME start = m_start, stop = m_stop;
    if (currentMode == AM_SEEKING_AbsolutePositioning) start = *pCurrent;
    if (currentMode == AM_SEEKING_RelativePositioning) start = m_position + *pCurrent;
    if (stopMode == AM_SEEKING_AbsolutePositioning) stop = *pStop;
    // StopPosition() rather than m_stop, which may be the -1 that stands for the end of the file.
    if (stopMode == AM_SEEKING_RelativePositioning) stop = StopPosition() + *pStop;
    if (stopMode == AM_SEEKING_IncrementalPositioning) stop = start + *pStop;
    if (start < 0) start = 0;

    bool streaming = m_thread.joinable();
    // Only a new current position interrupts the thread. The loop copied its stop position when it
    // began and keeps that copy for the run.
    if (streaming && currentMode) {
        // The flush begins before the join because the thread may be blocked in a delivery that a
        // paused renderer holds, and the flush releases it. It ends only after the join, so that
        // no packet from the old position can follow it.
        for (auto& pin : m_outputs) {
            if (pin->IsConnected()) pin->DeliverBeginFlush();
        }
        StopStreaming();
        for (auto& pin : m_outputs) {
            if (pin->IsConnected()) pin->DeliverEndFlush();
        }
    }
    if (currentMode) {
        m_start = start;
        m_position = start;
        // Makes the next run seek, even when the filter is stopped now or the new start is 0.
        m_atBeginning = false;
    }
    m_stop = stop;
    if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = m_start;
    if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = StopPosition();
    if (streaming && currentMode && !IsStopped()) {
        m_stopRequested = false;
        m_thread.start([this] { StreamingLoop(); });
    }
    return S_OK;
}

// One run of the thread: takes the positions, opens a segment on each connected pin, then reads
// packets in file order until the end, an error, a stop, or no pin left in live.
void CMediaSource::StreamingLoop() {
    REFERENCE_TIME start, stop, cut;
    {
        CAutoLock lock(&m_csSeek);
        start = m_start;
        stop = StopPosition();
        // Without a stop position the stream runs to the end of the file: a codec's last packets
        // may start at or after the length of what it decodes (a WMA decoder is a frame behind).
        cut = m_stop >= 0 ? m_stop : std::numeric_limits<REFERENCE_TIME>::max();
        // The first run reads the file from where opening left it: seeking there would only
        // lose what libavformat has buffered.
        if (!m_atBeginning && !m_demuxer->seek(start)) start = 0;
        // A later run must seek back to m_start; without this, a Stop and a new Pause would read
        // on from where the last run left off.
        m_atBeginning = false;
    }

    std::vector<CMediaStreamPin*> live;
    for (auto& pin : m_outputs) {
        if (!pin->IsConnected()) continue;
        pin->DeliverNewSegment(start, stop, 1.0);
        // Pins that refuse the segment stay out of live: they get no packets and no end of stream
        // from this run.
        if (pin->BeginSegment(start) == S_OK) live.push_back(pin.get());
    }

    AVPacket* packet = av_packet_alloc();
    // finished means that the run must not be closed with an end of stream. The end of the file
    // leaves it false, so the pins still in live are ended below.
    bool finished = packet == nullptr;
    for (CMediaStreamPin* pin : live) pin->m_readEnd = 0;
    while (!finished && !live.empty() && !m_stopRequested) {
        int err = m_demuxer->read_packet(packet);
        if (err == AVERROR_EOF) {
            for (CMediaStreamPin* pin : live)
                pin->m_measuredEnd = std::max<REFERENCE_TIME>(pin->m_measuredEnd, pin->m_readEnd);
            break;
        }
        if (err < 0) {
            NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(ERROR_READ_FAULT), 0);
            finished = true;
            break;
        }
        auto it = std::find_if(live.begin(), live.end(),
                               [&](CMediaStreamPin* pin) { return pin->StreamIndex() == packet->stream_index; });
        // Packets of streams without a live pin are dropped here, such as video or an unconnected
        // audio pin.
        if (it == live.end()) continue;
        // Only the start of a packet counts. With a cut of 20,000,000, one at 19,900,000 is
        // delivered whole even if it lasts beyond the cut, and one at exactly 20,000,000 ends the
        // stream. A packet without a time stamp is let through.
        if (packet->pts != AV_NOPTS_VALUE && packet->pts >= cut) {
            // Past the stop position: this stream is at its end.
            (*it)->EndSegment();
            (*it)->DeliverEndOfStream();
            live.erase(it);
            continue;
        }
        if (packet->pts != AV_NOPTS_VALUE) {
            // The furthest time read on any stream, which may run ahead of what is heard. After a
            // seek it starts at the target, and max keeps packets from before the target from
            // pulling it back.
            m_position = std::max<REFERENCE_TIME>(m_position, packet->pts);
            (*it)->m_readEnd = std::max<REFERENCE_TIME>((*it)->m_readEnd,
                                                        packet->pts + std::max<int64_t>(packet->duration, 0));
        }
        // A pin whose downstream refused or failed takes no more; the filter that failed has
        // said so to the graph itself.
        if ((*it)->DeliverPacket(packet) != S_OK) live.erase(it);
    }
    av_packet_free(&packet);
    // Pins that reached the cut or failed have already left live, so none is ended twice. After a
    // stop or a read error no end is sent.
    if (!finished && !m_stopRequested) {
        for (CMediaStreamPin* pin : live) {
            if (pin->EndSegment() == S_OK) pin->DeliverEndOfStream();
        }
    }
}
