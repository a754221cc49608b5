// The base of every acquirer: a transform-in-place filter that passes each sample on unchanged
// and an IInfogleaner that asks for the file name and the duration.
//
// A derived acquirer only analyses. Per run it is told, in this order, on the streaming thread:
//   BeginRun(input)       the first buffer of a stream from its beginning is here: drop every
//                         earlier state;
//   Analyse(block)        each delivered buffer, typed (PcmBlock::Visit);
//   then, at OnAcquisitionComplete on the client's thread and only for a run whose stream reached
//   its end unbroken, WriteResults(writer), after the common values were written. "Unbroken"
//   means not stopped, seeked or flushed: data lost in decoding does not end a run, it is counted
//   (DecodeErrors) beside the length the file states (ContainerDurationSeconds).
// A run that was stopped or aborted, or one that did not start at the beginning, stores nothing;
// one object serves any number of runs and connections.
#pragma once

#include <InfogleanMgr.h>
#include <streams.h>

#include <string>

#include "pcm_input.h"
#include "results_writer.h"

class CAcquirerFilter : public CTransInPlaceFilter, public IInfogleaner {
public:
    CAcquirerFilter(const char* name, REFCLSID clsid);
    ~CAcquirerFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IInfogleaner
    STDMETHODIMP SetParameter(LONG kind, LPVOID value) override;
    STDMETHODIMP GetRequirements(DWORD* pdwFlags) override;
    STDMETHODIMP OnAcquisitionComplete() override;

    // The filter
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT StartStreaming() override;
    HRESULT Transform(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    virtual void BeginRun(const PcmInput& input) = 0;
    virtual void Analyse(const PcmBlock& block) = 0;
    // Only called when at least one frame was delivered.
    virtual void WriteResults(CResultsWriter& writer) = 0;

    // The media file's path as the manager gave it (empty when it gave none).
    const std::string& FileName() const { return m_fileName; }
    // The duration the manager gave, in whole seconds (0 when it gave none).
    LONG DurationSeconds() const { return m_durationSeconds; }
    const PcmInput& Input() const { return m_input; }
    int64_t FramesDelivered() const { return m_frames; }

private:
    void StartOver();
    // The length upstream states for the stream (IMediaSeeking, 100 ns), or -1 when it states none.
    REFERENCE_TIME UpstreamDuration();

    std::string m_fileName;
    LONG m_durationSeconds = 0;
    PcmInput m_input;
    int64_t m_frames = 0;
    // Samples of the run marked as a discontinuity after its first: data lost upstream.
    DWORD m_breaks = 0;
    REFERENCE_TIME m_statedDuration = -1;
    // The run so far is the stream from its beginning, unbroken.
    bool m_whole = false;
    // Its end arrived; cleared once the results are stored or a new run starts.
    bool m_reachedEnd = false;
    // BeginRun was called for the run so far.
    bool m_runBegun = false;
};
