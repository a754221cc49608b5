/*
 * Reads and changes the output gain inside the bytes of an Opus stream's first Ogg page. Both
 * public functions find the field through GainOffset, and a change is followed by a new page
 * checksum, without which decoders would reject the page.
 */
#include "opus_header.h"

#include <cstdint>
#include <cstring>

namespace cli::tagging {

namespace {

constexpr size_t kPageHeader = 27;
// After 8 bytes of name, 1 of version, 1 of channel count, 2 of pre-skip and 4 of sample rate.
constexpr size_t kGainAt = 16;  // within OpusHead

// Where the gain lies in the file: the first page must hold the OpusHead packet.
std::optional<size_t> GainOffset(const TagLib::ByteVector& file, size_t& pageSize) {
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    if (file.size() < kPageHeader || std::memcmp(b, "OggS", 4) != 0) return std::nullopt;
    const size_t segments = b[26];
    size_t body = 0;
    // With one segment of 19 bytes, the packet starts at 28, the page ends at 47 and the gain is
    // at 44.
    for (size_t i = 0; i < segments && kPageHeader + i < file.size(); ++i) body += b[kPageHeader + i];
    const size_t packet = kPageHeader + segments;
    pageSize = packet + body;
    // The whole page must be present, since the checksum covers all of it.
    if (pageSize > file.size() || body < 19 || std::memcmp(b + packet, "OpusHead", 8) != 0) return std::nullopt;
    return packet + kGainAt;
}

// Ogg's CRC-32: polynomial 0x04c11db7, no reflection, no final inversion.
uint32_t OggCrc(const unsigned char* data, size_t size) {
    static uint32_t table[256] = {};
    static const bool made = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            table[i] = r;
        }
        return true;
    }();
    (void)made;
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

}  // namespace

std::optional<int> OpusHeaderGain(const TagLib::ByteVector& file) {
    size_t pageSize = 0;
    const std::optional<size_t> at = GainOffset(file, pageSize);
    if (!at) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    // Stored low byte first and signed: A4 FB is 0xFBA4, which reads as -1116.
    return static_cast<int16_t>(static_cast<uint16_t>(b[*at] | (b[*at + 1] << 8)));
}

bool SetOpusHeaderGain(TagLib::ByteVector& file, int gain) {
    size_t pageSize = 0;
    const std::optional<size_t> at = GainOffset(file, pageSize);
    if (!at) return false;
    auto* b = reinterpret_cast<unsigned char*>(file.data());
    const auto value = static_cast<uint16_t>(static_cast<int16_t>(gain));
    b[*at] = static_cast<unsigned char>(value & 0xff);
    b[*at + 1] = static_cast<unsigned char>(value >> 8);
    // The checksum is computed with its own four bytes zeroed, over this page only, even when the
    // buffer holds more.
    std::memset(b + 22, 0, 4);
    const uint32_t crc = OggCrc(b, pageSize);
    for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<unsigned char>(crc >> (8 * i));
    return true;
}

}  // namespace cli::tagging
