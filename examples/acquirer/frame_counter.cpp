// An example acquirer: it counts a file's audio frames, finds their peak and keeps both as object
// settings of its component, where any client reads them back.
//
// What makes an acquirer:
//   - a DirectShow filter that passes every sample on unchanged (CTransInPlaceFilter) and accepts
//     the audio it can read; here 16-bit PCM only, so that the graph puts its converter in front
//     for every other format;
//   - IInfogleaner: what it needs to know (the file's path), and the word that the stream ended;
//   - the four entry points of an in-process COM server: its class object, the unload rule, and
//     registration both as a COM class (FrameCounter.rgs) and as a component of the acquirers'
//     category, which is what the manager lists.
#include <atlbase.h>
extern CComModule _Module;  // the module, which atlcom.h's classes count their objects in
#include <atlcom.h>
#include <streams.h>

#include <InfogleanMgr.h>
#include <InfogleanObjectKey.h>
#include <VNComponentLib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// {B82DEBDE-934D-4845-9CB2-E58D2D496EF6}, as in FrameCounter.rgs
DEFINE_GUID(CLSID_FrameCounter, 0xB82DEBDE, 0x934D, 0x4845, 0x9C, 0xB2, 0xE5, 0x8D, 0x2D, 0x49, 0x6E, 0xF6);

CComModule _Module;

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

class CFrameCounter : public CTransInPlaceFilter, public IInfogleaner {
public:
    CFrameCounter() : CTransInPlaceFilter("Frame counter", nullptr, CLSID_FrameCounter, nullptr, false) {
        ++g_objects;
    }
    ~CFrameCounter() override { --g_objects; }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IInfogleaner) return GetInterface(static_cast<IInfogleaner*>(this), ppv);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInputType(const CMediaType* mt) override {
        if (*mt->Type() != MEDIATYPE_Audio || *mt->Subtype() != MEDIASUBTYPE_PCM ||
            *mt->FormatType() != FORMAT_WaveFormatEx || mt->FormatLength() < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->Format());
        if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16 || wfx->nBlockAlign == 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    // Each run starts a new count, so one object can serve several runs.
    HRESULT StartStreaming() override {
        m_frames = 0;
        m_peak = 0;
        m_blockAlign = reinterpret_cast<const WAVEFORMATEX*>(InputPin()->CurrentMediaType().Format())->nBlockAlign;
        return CTransInPlaceFilter::StartStreaming();
    }

    // On the streaming thread, once for every sample.
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data))) return E_UNEXPECTED;
        const long bytes = sample->GetActualDataLength();
        const auto* pcm = reinterpret_cast<const short*>(data);
        for (long i = 0; i < bytes / 2; ++i) {
            int magnitude = std::abs(static_cast<int>(pcm[i]));
            if (magnitude > m_peak) m_peak = magnitude;
        }
        m_frames += static_cast<unsigned long long>(bytes) / m_blockAlign;
        return S_OK;
    }

    // On the client's thread, before the run starts.
    STDMETHODIMP SetParameter(LONG kind, LPVOID value) override {
        if (kind == ACQPARAM_FILENAME && value) m_path = static_cast<const char*>(value);
        return S_OK;
    }
    STDMETHODIMP GetRequirements(DWORD* pdwFlags) override {
        if (!pdwFlags) return E_POINTER;
        *pdwFlags |= ACQREQ_FILENAME;
        return S_OK;
    }

    // On the client's thread, after the whole stream has passed and the graph stopped. The values
    // go under the object key derived from the file's path, where every client looks for them; the
    // file's size and modification time are the scanner's to add.
    STDMETHODIMP OnAcquisitionComplete() override {
        if (m_path.empty()) return S_OK;
        GUID object;
        if (VNGenerateObjectID(CLSID_FrameCounter, InfogleanObjectKey(m_path).c_str(), &object, FALSE) !=
            VNINTRFC_SUCCESS)
            return E_FAIL;
        tagVNCLIENTID client = {};  // the "Default Client"
        DWORD frames = static_cast<DWORD>(m_frames);
        char peak[32];
        if (m_peak == 0)
            std::snprintf(peak, sizeof peak, "-inf");
        else
            std::snprintf(peak, sizeof peak, "%.2f", 20.0 * std::log10(m_peak / 32768.0));
        bool saved =
            VNSaveObjectPropertyValue(CLSID_FrameCounter, object, client, TRUE, "Frames", VNVALUETYPE_DWORD,
                                      reinterpret_cast<const BYTE*>(&frames), sizeof frames) == VNINTRFC_SUCCESS &&
            VNSaveObjectPropertyValue(CLSID_FrameCounter, object, client, TRUE, "PeakDBFS", VNVALUETYPE_STRING,
                                      reinterpret_cast<const BYTE*>(peak),
                                      static_cast<DWORD>(std::strlen(peak) + 1)) == VNINTRFC_SUCCESS;
        return saved ? S_OK : E_FAIL;
    }

private:
    std::string m_path;
    unsigned long long m_frames = 0;
    int m_peak = 0;
    unsigned m_blockAlign = 1;
};

// The class object: makes frame counters, and keeps the module loaded while it is locked.
class CFrameCounterFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // a static object
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* counter = new (std::nothrow) CFrameCounter;
        if (!counter) return E_OUTOFMEMORY;
        counter->NonDelegatingAddRef();
        HRESULT hr = counter->NonDelegatingQueryInterface(riid, ppv);
        counter->NonDelegatingRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

CFrameCounterFactory g_factory;

}  // namespace

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) _Module.Init(nullptr, hInstance);
    if (reason == DLL_PROCESS_DETACH) _Module.Term();
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_FrameCounter) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    HRESULT hr = _Module.UpdateRegistryFromResource(102, TRUE);
    if (FAILED(hr)) return hr;
    if (VNRegisterServer(_Module.GetModuleInstance(), CLSID_FrameCounter, "Frame counter", "CATEGORY_Infogleaner",
                         nullptr, nullptr) != VNINTRFC_SUCCESS) {
        _Module.UpdateRegistryFromResource(102, FALSE);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    VNUnregisterServer(CLSID_FrameCounter, "CATEGORY_Infogleaner", nullptr, nullptr);
    return _Module.UpdateRegistryFromResource(102, FALSE);
}
