#include "counting_acquirer.h"

#include <chrono>
#include <thread>

namespace acquirertest {

CountingAcquirer::CountingAcquirer(REFCLSID clsid, const CountingSettings& settings,
                                   std::vector<std::string>* completions, std::string name)
    : CTransInPlaceFilter("counting acquirer", nullptr, clsid, nullptr, false),
      m_settings(settings),
      m_completions(completions),
      m_name(std::move(name)) {}

STDMETHODIMP CountingAcquirer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IInfogleaner) return GetInterface(static_cast<IInfogleaner*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CountingAcquirer::CheckInputType(const CMediaType* mt) {
    if (m_settings.acceptsNothing) return VFW_E_TYPE_NOT_ACCEPTED;
    return *mt->Type() == MEDIATYPE_Audio && *mt->Subtype() == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CountingAcquirer::Transform(IMediaSample* sample) {
    LONG n = ++samples;
    bytes += sample->GetActualDataLength();
    if (m_settings.sleepMsPerSample)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_settings.sleepMsPerSample));
    return n == m_settings.failAtSample ? E_FAIL : S_OK;
}

DWORD CountingAcquirer::bytesPerSecond() {
    if (!InputPin() || !InputPin()->IsConnected()) return 0;
    const CMediaType& mt = InputPin()->CurrentMediaType();
    if (*mt.FormatType() != FORMAT_WaveFormatEx || mt.FormatLength() < sizeof(WAVEFORMATEX)) return 0;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nAvgBytesPerSec;
}

STDMETHODIMP CountingAcquirer::SetParameter(LONG kind, LPVOID value) {
    if (kind == ACQPARAM_FILENAME)
        parameters.push_back(std::string("file ") + static_cast<const char*>(value));
    else if (kind == ACQPARAM_DURATION)
        parameters.push_back("duration " + std::to_string(*static_cast<const LONG*>(value)));
    return S_OK;
}

STDMETHODIMP CountingAcquirer::GetRequirements(DWORD* pdwFlags) {
    *pdwFlags |= m_settings.requirements;
    return S_OK;
}

STDMETHODIMP CountingAcquirer::OnAcquisitionComplete() {
    ++completes;
    if (m_completions) m_completions->push_back(m_name);
    return S_OK;
}

}  // namespace acquirertest
