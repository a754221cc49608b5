// The platform's filter table: the filters intelligent connection may put into a graph (through
// IGraphBuilder::Connect and Render), tried in order of merit, highest first, and only above
// MERIT_DO_NOT_USE. A filter registers itself from a static initialiser of its source file:
//
//     const bool registered = (platform::register_platform_filter({
//         CLSID_MyDecoder, u"My Decoder", MERIT_NORMAL,
//         {{MEDIATYPE_Audio, MEDIASUBTYPE_MP3}}, false, &create_my_decoder}), true);
//
// The table only says what the filter takes; whether a connection works is still up to its pins.
#pragma once

#include <dshow.h>

#include <vector>

#include "ole32/platform_classes.h"

namespace platform {

// A media type an input pin takes; GUID_NULL in either field matches anything.
struct MediaTypePattern {
    GUID majortype;
    GUID subtype;
};

struct PlatformFilter {
    CLSID clsid;
    const char16_t* name;  // the name the graph gives the filter it adds
    DWORD merit;
    std::vector<MediaTypePattern> inputs;
    bool renderer;  // it ends a stream: Render may stop at it
    PlatformClassCreator create;
};

// Safe from static initialisers of any module linked with the platform.
void register_platform_filter(PlatformFilter filter);

// The registered filters above MERIT_DO_NOT_USE, highest merit first (ties in registration order).
std::vector<PlatformFilter> platform_filters_by_merit();

// True when the pattern matches the type.
bool pattern_matches(const MediaTypePattern& pattern, const AM_MEDIA_TYPE& mt);

}  // namespace platform
