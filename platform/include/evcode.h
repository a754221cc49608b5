/* Event codes that filters send through IMediaEventSink::Notify and applications read through
   IMediaEvent::GetEvent. */
#pragma once

#define EC_COMPLETE 0x01             /* (HRESULT, unused): every renderer reached the end of its stream */
#define EC_USERABORT 0x02            /* (unused, unused) */
#define EC_ERRORABORT 0x03           /* (HRESULT, unused): streaming stopped on an error */
#define EC_TIME 0x04
#define EC_STREAM_ERROR_STOPPED 0x06 /* (HRESULT, DWORD) */
#define EC_STREAM_ERROR_STILLPLAYING 0x07
#define EC_ERROR_STILLPLAYING 0x08
#define EC_SHUTTING_DOWN 0x0C
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E               /* (HRESULT, unused): a Pause the application asked for has completed */
#define EC_CLOCK_UNSET 0x51
#define EC_USER 0x8000               /* codes from here up belong to applications */
