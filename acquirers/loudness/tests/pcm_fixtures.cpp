#include "pcm_fixtures.h"

#include "run_process.h"
#include "temp_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace loudness_test {

namespace {

std::vector<float> FfmpegPcm(const std::vector<std::string>& input, const std::string& what)
{
    testsupport::TempDir dir("loudness");
    const std::string file = dir.file("pcm.f32");
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-map", "0:a:0", "-f", "f32le", "-y", file});
    const auto run = testsupport::run_process(argv);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> pcm(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), pcm.size() * sizeof(float), reinterpret_cast<char*>(pcm.data()));
    EXPECT_FALSE(pcm.empty()) << what;
    return pcm;
}

}  // namespace

std::vector<float> MakePcm(const std::string& lavfiSource) { return FfmpegPcm({"-f", "lavfi", "-i", lavfiSource}, lavfiSource); }

std::vector<float> DecodeFile(const std::string& file) { return FfmpegPcm({"-i", file}, file); }

std::vector<std::int16_t> ToInt16(const std::vector<float>& pcm)
{
    std::vector<std::int16_t> out(pcm.size());
    std::transform(pcm.begin(), pcm.end(), out.begin(), [](float x) {
        return static_cast<std::int16_t>(std::clamp(std::lround(x * 32768.0), -32768L, 32767L));
    });
    return out;
}

std::vector<std::int32_t> ToInt24In32(const std::vector<float>& pcm)
{
    std::vector<std::int32_t> out(pcm.size());
    std::transform(pcm.begin(), pcm.end(), out.begin(), [](float x) {
        const long v = std::clamp(std::lround(x * 8388608.0), -8388608L, 8388607L);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8);
    });
    return out;
}

std::string Sine(double hz, double dbfs)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.9f*sin(2*PI*%g*t)", std::pow(10.0, dbfs / 20.0), hz);
    return text;
}

std::string SteppedSine(double hz, const std::vector<std::pair<double, double>>& segments, unsigned rate,
                        const char* layout, double phase)
{
    std::string level = "0";
    double end = 0.0;
    for (const auto& segment : segments)
        end += segment.first;
    // Built from the last segment back: if(lt(t,end1),a1,if(lt(t,end2),a2,...)).
    double segmentEnd = end;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        char amplitude[64];
        std::snprintf(amplitude, sizeof amplitude, "%.9f", std::pow(10.0, it->second / 20.0));
        level = it == segments.rbegin() ? std::string(amplitude)
                                        : "if(lt(t," + std::to_string(segmentEnd) + ")," + amplitude + "," + level + ")";
        segmentEnd -= it->first;
    }
    char source[160];
    std::snprintf(source, sizeof source, "*sin(2*PI*%g*t+%.9f)':s=%u:d=%g:c=%s", hz, phase, rate, end, layout);
    return "aevalsrc=exprs='" + level + source;
}

}  // namespace loudness_test
