// The platform's FFmpeg filters: their classes, and their creation for the COM runtime and the
// graph's filter table.
#pragma once

#include <dshow.h>

// Media parser: MEDIATYPE_Stream in (pulled through IAsyncReader), one pin of compressed audio
// per audio stream out.
DEFINE_GUID(CLSID_MediaParser, 0x1cac5c3b, 0x3b13, 0x4d72, 0xa9, 0x0c, 0x06, 0x5d, 0x58, 0xc5, 0x39, 0xe5);
// Audio decoder: the parser's compressed audio in, PCM out.
DEFINE_GUID(CLSID_AudioDecoder, 0xdad4c755, 0xac1f, 0x4a09, 0x92, 0x50, 0x53, 0x12, 0x82, 0x87, 0xad, 0x3e);
// PCM converter: PCM in, PCM of another sample format, channel layout or rate out.
DEFINE_GUID(CLSID_PcmConverter, 0xafabc781, 0x9c8e, 0x416c, 0x96, 0x1c, 0x1c, 0x58, 0x95, 0x97, 0x78, 0xfe);
