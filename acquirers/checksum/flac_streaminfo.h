// The STREAMINFO block at the head of a FLAC file: what the encoder recorded of the audio.
#pragma once

#include <cstdint>
#include <string>

struct FlacStreamInfo {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    uint64_t totalSamples = 0;  // per channel; 0 when unknown
    uint8_t md5[16] = {};       // all zero when the encoder stored none
    bool HasMd5() const;
};

// Reads the file's STREAMINFO (after an ID3v2 tag, if there is one). False when the file is no
// native FLAC file or cannot be read.
bool ReadFlacStreamInfo(const std::string& path, FlacStreamInfo* info);
