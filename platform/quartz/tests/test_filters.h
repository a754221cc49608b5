// Filters for the tests and benchmarks of the DirectShow runtime: a source of counting PCM, an
// in-place filter that watches the samples, a converter between two audio subtypes and a renderer
// that records what it got.
#pragma once

#include <streams.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quartz_test {

// A made-up coded audio subtype: only the converter turns it into PCM.
DEFINE_GUID(MEDIASUBTYPE_TestCoded, 0x7e57c0de, 0x1234, 0x4321, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
DEFINE_GUID(CLSID_ToneSource, 0x7e57c0de, 0x0001, 0x4321, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
DEFINE_GUID(CLSID_WatchingFilter, 0x7e57c0de, 0x0002, 0x4321, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
DEFINE_GUID(CLSID_TestConverter, 0x7e57c0de, 0x0003, 0x4321, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
DEFINE_GUID(CLSID_RecordingRenderer, 0x7e57c0de, 0x0004, 0x4321, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);

// 16-bit stereo at 44.1 kHz (subtype PCM or TestCoded). Each frame's two samples hold the low 16
// bits of the frame's index since the start of the stream, so a receiver can check every byte.
struct ToneSettings {
    REFERENCE_TIME duration = 10000000;  // 1 s
    LONG framesPerBuffer = 4410;         // 100 ms
    LONG buffers = 4;
    GUID subtype = MEDIASUBTYPE_PCM;
    bool recordBuffers = true;  // keep the address of every buffer filled (see filled())
};

class ToneSource;

class TonePin : public CSourceStream, public CSourceSeeking {
public:
    TonePin(ToneSource* filter, HRESULT* phr, const ToneSettings& settings);
    ~TonePin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetMediaType(CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadStartPlay() override;

    bool WorkerRunning() { return ThreadExists(); }
    // Buffers filled so far, in order (their addresses).
    std::vector<BYTE*> filled();

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    ToneSettings m_settings;
    CCritSec m_seekLock;
    LONGLONG m_frame = 0;      // next frame to deliver, from the start of the stream
    LONGLONG m_firstFrame = 0; // first frame of the current segment
    std::mutex m_filledMutex;
    std::vector<BYTE*> m_filled;
};

class ToneSource : public CSource {
public:
    explicit ToneSource(const ToneSettings& settings = {});
    TonePin* pin() { return m_pin; }

private:
    TonePin* m_pin;
};

// Transform-in-place that counts samples and bytes, keeps the buffer addresses it saw, and fails
// the sample with the given index (from 1) when asked to.
class WatchingFilter : public CTransInPlaceFilter {
public:
    explicit WatchingFilter(LONG failAt = 0, bool keepAddresses = true);
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT Transform(IMediaSample* sample) override;

    std::atomic<LONG> samples{0};
    std::atomic<LONGLONG> bytes{0};
    std::vector<BYTE*> seen();

private:
    LONG m_failAt;
    bool m_keepAddresses;
    std::mutex m_mutex;
    std::vector<BYTE*> m_seen;
};

// TestCoded audio in, the same bytes out as PCM.
class TestConverter : public CTransformFilter {
public:
    TestConverter();
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
};

// Takes PCM audio only; checks the counting pattern of ToneSource and records what it rendered.
class RecordingRenderer : public CBaseRenderer {
public:
    RecordingRenderer();
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    // Waits up to the time-out for the end of the stream; true when it came.
    bool WaitForEnd(DWORD ms);
    LONG samples();
    LONGLONG frames();
    // Frames whose content did not match their position in the stream.
    LONGLONG wrongFrames();
    REFERENCE_TIME firstStart();
    std::vector<BYTE*> seen();

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bEnded = false;
    LONG m_samples = 0;
    LONGLONG m_frames = 0;
    LONGLONG m_wrong = 0;
    REFERENCE_TIME m_firstStart = -1;
    std::vector<BYTE*> m_seen;
};

// The audio format of ToneSource.
void fill_tone_type(CMediaType* mt, const GUID& subtype);

}  // namespace quartz_test
