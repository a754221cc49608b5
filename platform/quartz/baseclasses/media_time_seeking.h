// IMediaSeeking answers shared by every seeker of the platform: the base classes' source seeking,
// the graph's position and the media sources' pins all seek in media time only.
#pragma once

#include <strmif.h>

namespace platform {

// Keeps in *pCapabilities those asked for that are in have: S_OK for all, S_FALSE for some,
// E_FAIL for none.
HRESULT check_seeking_capabilities(DWORD* pCapabilities, DWORD have);
// S_OK for media time, S_FALSE for any other format (IsFormatSupported, IsUsingTimeFormat).
HRESULT is_media_time_format(const GUID* pFormat);
// Media time is the preferred format and the one in use (QueryPreferredFormat, GetTimeFormat).
HRESULT get_media_time_format(GUID* pFormat);
// Media time is taken; any other format is answered with refusal.
HRESULT set_media_time_format(const GUID* pFormat, HRESULT refusal);
// Media time to media time; a null format is the one in use, so media time too.
HRESULT convert_media_time(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG source, const GUID* pSourceFormat);

}  // namespace platform
