// A real acquirer for tests: a transform-in-place filter on PCM audio that counts the bytes it
// sees, and an IInfogleaner that keeps what it was given and how often it was told of the end.
// It lives in an in-process COM server of its own (counting_acquirers), registered with regsvr32
// like any acquirer; while a CountingAcquirerClass lives, the module's class object serves its
// creations, and that object holds every instance made, so that a test can look at them afterwards.
#pragma once

#include <InfogleanMgr.h>
#include <streams.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace acquirertest {

// The classes the module registers: CountingClsid(1) to CountingClsid(kCountingClasses).
constexpr int kCountingClasses = 8;
inline CLSID CountingClsid(int n) {
    return CLSID{0x7E57A001, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(n)}};
}

struct CountingSettings {
    DWORD requirements = ACQREQ_FILENAME | ACQREQ_DURATION;
    DWORD sleepMsPerSample = 0;  // makes a run last long enough for progress reports
    LONG failAtSample = 0;       // from 1: that sample fails, which aborts the stream
    bool acceptsNothing = false; // refuses every media type, so it cannot be connected
};

class CountingAcquirer : public CTransInPlaceFilter, public IInfogleaner {
public:
    CountingAcquirer(REFCLSID clsid, const CountingSettings& settings, std::vector<std::string>* completions,
                     std::string name);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT Transform(IMediaSample* sample) override;

    STDMETHODIMP SetParameter(LONG kind, LPVOID value) override;
    STDMETHODIMP GetRequirements(DWORD* pdwFlags) override;
    STDMETHODIMP OnAcquisitionComplete() override;

    std::atomic<LONGLONG> bytes{0};
    std::atomic<LONG> samples{0};
    std::atomic<int> completes{0};
    std::vector<std::string> parameters;  // "file <path>", "duration <n>", in order
    // Bytes per second of the PCM it was connected with; 0 before a connection.
    DWORD bytesPerSecond();
    std::string name() const { return m_name; }

private:
    CountingSettings m_settings;
    std::vector<std::string>* m_completions;
    std::string m_name;
};

// What a test asks of the module's class object, beside IClassFactory: to serve creations with
// these settings, each instance made going into the list with one reference, or to refuse them
// again. A test-only interface inside one process: the module and the tests are built by the same
// compiler, so C++ objects pass through it.
struct ICountingClass : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Serve(const char* name, const CountingSettings* settings,
                                            std::vector<std::string>* completions,
                                            std::vector<CountingAcquirer*>* instances) = 0;
    virtual HRESULT STDMETHODCALLTYPE Withdraw() = 0;
};
const IID IID_ICountingClass = {0x7E57A0FF, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xFF}};

class CountingAcquirerClass {
public:
    // clsid is one of CountingClsid's. The module is registered with regsvr32 the first time, and
    // its class object is had through COM, as the manager has it. completions, when given,
    // receives the acquirer's name at each OnAcquisitionComplete.
    CountingAcquirerClass(REFCLSID clsid, std::string name, const CountingSettings& settings = {},
                          std::vector<std::string>* completions = nullptr);
    ~CountingAcquirerClass();
    CountingAcquirerClass(const CountingAcquirerClass&) = delete;
    CountingAcquirerClass& operator=(const CountingAcquirerClass&) = delete;

    const std::vector<CountingAcquirer*>& instances() const { return m_instances.all; }

private:
    // Released after the class object stopped serving, so no creation can come after it.
    struct Instances {
        std::vector<CountingAcquirer*> all;
        ~Instances();
    };
    Instances m_instances;
    ICountingClass* m_class = nullptr;
};

// A test signal made by the ffmpeg program: `seconds` of a stereo 44.1 kHz tone in the container
// of the file's extension (wav, flac, mp3, ogg, wma). The path of the file made.
std::string MakeMediaFile(const std::string& dir, const std::string& fileName, double seconds);

}  // namespace acquirertest
