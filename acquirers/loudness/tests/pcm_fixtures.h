// Test signals: interleaved PCM that ffmpeg makes from a lavfi source, and the same in the
// integer formats the decoder delivers.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loudness_test {

// The source's samples as float, e.g. "aevalsrc=exprs=0.1*sin(2*PI*1000*t):s=48000:d=20:c=stereo".
std::vector<float> MakePcm(const std::string& lavfiSource);
// A media file's first audio stream as ffmpeg decodes it, as float.
std::vector<float> DecodeFile(const std::string& file);

std::vector<std::int16_t> ToInt16(const std::vector<float>& pcm);
// 24 valid bits in the upper bits of 32, as WAVE_FORMAT_EXTENSIBLE carries them.
std::vector<std::int32_t> ToInt24In32(const std::vector<float>& pcm);

// A sine's lavfi expression at a level in dBFS (of its peak).
std::string Sine(double hz, double dbfs);

// An aevalsrc source of a sine on every channel whose level steps through the (seconds, dBFS)
// segments given.
std::string SteppedSine(double hz, const std::vector<std::pair<double, double>>& segments, unsigned rate,
                        const char* layout = "stereo", double phase = 0.0);

}  // namespace loudness_test
