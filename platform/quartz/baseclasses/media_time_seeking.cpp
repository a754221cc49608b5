#include "quartz/baseclasses/media_time_seeking.h"

#include <uuids.h>

namespace platform {
namespace {

bool is_media_time(const GUID& format) { return format == TIME_FORMAT_MEDIA_TIME; }

}  // namespace

HRESULT check_seeking_capabilities(DWORD* pCapabilities, DWORD have) {
    if (!pCapabilities) return E_POINTER;
    DWORD asked = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT is_media_time_format(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return is_media_time(*pFormat) ? S_OK : S_FALSE;
}

HRESULT get_media_time_format(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT set_media_time_format(const GUID* pFormat, HRESULT refusal) {
    if (!pFormat) return E_POINTER;
    return is_media_time(*pFormat) ? S_OK : refusal;
}

HRESULT convert_media_time(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG source, const GUID* pSourceFormat) {
    if (!pTarget) return E_POINTER;
    if ((pTargetFormat && !is_media_time(*pTargetFormat)) || (pSourceFormat && !is_media_time(*pSourceFormat)))
        return E_INVALIDARG;
    *pTarget = source;
    return S_OK;
}

}  // namespace platform
