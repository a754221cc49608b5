// Media files made by the ffmpeg program for the tests, and what the ffmpeg program makes of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media_fixtures {

// A few seconds of a two-tone stereo signal at 44.1 kHz in the container of the extension
// (wav, mp3, flac, ogg, opus, m4a, wma, aiff), the same at another sample format ("u8.wav",
// "s24.wav", "s32.wav", "f32.wav", "f64.wav", "s24.flac"), or one of the broken files: "truncated.m4a" (cut
// before its index), "truncated.flac" (cut mid-stream), "empty.wav", "garbage.mp3" and
// "video.mp4" (no audio). Made once per test process; the path stays valid until it ends.
const std::string& path(const std::string& name);

// The same two tones at another rate and length, in the container of the extension (the codec
// may change the rate: Opus is always 48 kHz). Made once per test process.
const std::string& tones(const std::string& ext, int sample_rate, double seconds);

// The extensions of the formats that must decode.
const std::vector<std::string>& formats();

// What the ffmpeg program decodes from the file: the sample count per channel, its rate.
struct Reference {
    int64_t samples = 0;
    int sample_rate = 0;
};
Reference reference(const std::string& file);

// `ffmpeg [options] -f md5` of the file: the MD5 of its audio as 16-bit little-endian PCM, in
// lower-case hex.
std::string reference_md5(const std::string& file, const std::string& options = "");

// The fields of a WAV file's format chunk that size its decoding; the defaults are the fixture's.
struct WavFields {
    uint16_t channels = 2;
    uint32_t sample_rate = 44100;
    uint16_t block_align = 4;
    uint16_t bits_per_sample = 16;
};
// Writes a copy of the fixture WAV to target with its format chunk saying fields (the byte rate
// follows them), the audio data left as it is.
void write_wav(const std::string& target, const WavFields& fields);

// MD5 of bytes, lower-case hex.
std::string md5_hex(const std::vector<uint8_t>& bytes);

}  // namespace media_fixtures
