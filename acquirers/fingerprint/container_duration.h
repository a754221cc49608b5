// The length of a media file as its container states it, which is what the fingerprint tool
// prints and what fingerprint look-ups expect. It can differ from the length of the stream the
// acquirer is given (the decoder's whole last AAC frame, a WMA decoder's priming frame), by enough
// to fall on the other side of a whole second.
#pragma once

#include <cstdint>
#include <string>

// Whole seconds, cut toward zero; 0 when the file cannot be opened or its container states none.
int64_t ContainerDurationSeconds(const std::string& path);
