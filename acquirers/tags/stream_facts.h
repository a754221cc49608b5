// What a file's stream is, as its container says: read with libavformat, without decoding, so
// that a file whose tags no reader understands still has them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct StreamFacts {
    std::string container;  // the demuxer's name ("mp3", "ogg", "mov,mp4,m4a,3gp,3g2,mj2")
    std::string codec;      // the audio codec's name ("mp3", "opus"); empty without an audio stream
    int64_t bitRate = 0;    // bits per second: the audio stream's, else the whole file's; 0 unknown
    std::optional<bool> lossless;      // unset where the codec can be either (WavPack) or is unknown
    bool coverArt = false;             // a picture is embedded
    std::optional<int16_t> opusOutputGain;  // Opus: the header's output gain, Q7.8
};

// Nothing when the container cannot be opened.
std::optional<StreamFacts> ReadStreamFacts(const std::string& path);
