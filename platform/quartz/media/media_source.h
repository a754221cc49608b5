// The part the media parser and the ASF reader share: a filter whose output pins, one per audio
// stream of a Demuxer, are fed by one streaming thread that reads the file in order, with
// IMediaSeeking on every output pin (a seek moves all streams together).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <amfilter.h>

#include "quartz/media/byte_source.h"
#include "quartz/media/demuxer.h"
#include "quartz/media/streaming_thread.h"

class CMediaSource;

class CMediaStreamPin : public CBaseOutputPin, public IMediaSeeking {
public:
    CMediaStreamPin(const char* pObjectName, CMediaSource* pFilter, HRESULT* phr, LPCWSTR pName,
                    int streamIndex);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The one type of the stream, set by the derived pin.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    int StreamIndex() const { return m_streamIndex; }
    // This stream's length as the file states it. Where the file states none and libavformat
    // guessed from the bit rate, the guess until the stream has been read to its end, and then
    // the end of its last packet: what the file holds.
    REFERENCE_TIME Duration() const;

    // The streaming thread's calls. A segment starts at a stream time (after a seek); then come
    // the stream's packets, stamped in stream time; then the end, unless delivery failed.
    virtual HRESULT BeginSegment(REFERENCE_TIME tStart) = 0;
    virtual HRESULT DeliverPacket(AVPacket* packet) = 0;
    virtual HRESULT EndSegment() = 0;

protected:
    CMediaType m_type;
    CMediaSource* m_pSource;
    int m_streamIndex;

private:
    friend class CMediaSource;
    REFERENCE_TIME m_readEnd = 0;  // of the packets read in this run; the streaming thread's
    std::atomic<REFERENCE_TIME> m_measuredEnd{-1};  // end of the last packet, once read to the end
};

class CMediaSource : public CBaseFilter {
public:
    CMediaSource(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CMediaSource() override;

    // Streaming runs from Pause until Stop, as fast as downstream takes it.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    int OutputCount() const { return int(m_outputs.size()); }
    CMediaStreamPin* Output(int n) const;

    media::Demuxer* Demuxer() const { return m_demuxer.get(); }
    // The longest audio stream's length (CMediaStreamPin::Duration).
    REFERENCE_TIME Duration() const;
    REFERENCE_TIME StartPosition() const { return m_start; }
    REFERENCE_TIME StopPosition() const;
    REFERENCE_TIME CurrentPosition() const { return m_position.load(); }
    // Moves every stream to current and/or sets where streaming ends, as IMediaSeeking asks:
    // while streaming, downstream is flushed and streaming starts again from there.
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags);

protected:
    // Opens the media of source, which the filter keeps, and makes one output pin per audio
    // stream. Fails with HRESULT_FROM_WIN32(ERROR_READ_FAULT) when the bytes cannot be read,
    // VFW_E_INVALID_FILE_FORMAT when they are no media libavformat knows, VFW_E_UNSUPPORTED_AUDIO
    // when the file has no audio stream that decodes.
    HRESULT OpenMedia(std::unique_ptr<media::ByteSource> source);
    // Drops the pins (disconnecting them) and the media. Only while stopped.
    void CloseMedia();
    virtual CMediaStreamPin* CreateOutputPin(int streamIndex, int number, HRESULT* phr) = 0;

    CCritSec m_csFilter;

private:
    void StartStreaming();
    void StopStreaming();
    void StreamingLoop();

    std::unique_ptr<media::ByteSource> m_source;
    std::unique_ptr<media::Demuxer> m_demuxer;
    std::vector<std::unique_ptr<CMediaStreamPin>> m_outputs;

    CCritSec m_csSeek;  // positions and the thread's start and end
    media::StreamingThread m_thread;
    std::atomic<bool> m_stopRequested{false};
    bool m_atBeginning = true;  // nothing read since the file was opened
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = -1;  // -1: the end of the file
    std::atomic<REFERENCE_TIME> m_position{0};
};
