#include "flac_streaminfo.h"

#include <cstdio>
#include <cstring>
#include <memory>

bool FlacStreamInfo::HasMd5() const {
    for (uint8_t b : md5)
        if (b) return true;
    return false;
}

bool ReadFlacStreamInfo(const std::string& path, FlacStreamInfo* info) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    uint8_t head[10];
    if (std::fread(head, 1, 4, file.get()) != 4) return false;
    if (std::memcmp(head, "ID3", 3) == 0) {
        // An ID3v2 tag: 10 bytes of header, then a size in four 7-bit bytes (and a footer flag).
        if (std::fread(head + 4, 1, 6, file.get()) != 6) return false;
        long size = (long(head[6] & 0x7f) << 21) | (long(head[7] & 0x7f) << 14) | (long(head[8] & 0x7f) << 7) |
                    long(head[9] & 0x7f);
        if (head[5] & 0x10) size += 10;
        if (std::fseek(file.get(), 10 + size, SEEK_SET) != 0) return false;
        if (std::fread(head, 1, 4, file.get()) != 4) return false;
    }
    if (std::memcmp(head, "fLaC", 4) != 0) return false;
    // The first metadata block is STREAMINFO: type 0, 34 bytes.
    uint8_t block[4 + 34];
    if (std::fread(block, 1, sizeof block, file.get()) != sizeof block) return false;
    if ((block[0] & 0x7f) != 0 || ((block[1] << 16) | (block[2] << 8) | block[3]) != 34) return false;
    const uint8_t* s = block + 4;
    FlacStreamInfo out;
    // Bytes 10..17: 20 bits rate, 3 bits channels - 1, 5 bits bits per sample - 1, 36 bits samples.
    out.sampleRate = (s[10] << 12) | (s[11] << 4) | (s[12] >> 4);
    out.channels = ((s[12] >> 1) & 0x7) + 1;
    out.bitsPerSample = (((s[12] & 0x1) << 4) | (s[13] >> 4)) + 1;
    out.totalSamples = (uint64_t(s[13] & 0x0f) << 32) | (uint64_t(s[14]) << 24) | (uint64_t(s[15]) << 16) |
                       (uint64_t(s[16]) << 8) | uint64_t(s[17]);
    std::memcpy(out.md5, s + 18, 16);
    *info = out;
    return true;
}
