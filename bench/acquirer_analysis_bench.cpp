// The checksum and levels analyses in process, on buffers of decoded PCM as the decoder hands
// them on (4096 stereo frames, in cache): what each costs per second of audio, apart from
// decoding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "levels_meter.h"
#include "pcm16.h"

namespace {

constexpr int64_t kFrames = 4096;
constexpr int kChannels = 2;

template <class T>
std::vector<T> Tone() {
    std::vector<T> pcm(size_t(kFrames * kChannels));
    for (size_t i = 0; i < pcm.size(); ++i) {
        double x = 0.6 * std::sin(double(i) * 0.0123);
        if constexpr (std::is_same_v<T, float>)
            pcm[i] = float(x);
        else
            pcm[i] = T(std::lrint(x * FullScale<T>));
    }
    return pcm;
}

template <class T>
constexpr SampleKind KindOf() {
    return std::is_same_v<T, int16_t> ? SampleKind::Int16 : std::is_same_v<T, int32_t> ? SampleKind::Int32
                                                                                        : SampleKind::Float32;
}

template <class T>
void BM_Levels(benchmark::State& state) {
    std::vector<T> pcm = Tone<T>();
    PcmInput input{KindOf<T>(), kChannels, 44100, std::is_same_v<T, int32_t> ? 24 : sizeof(T) == 2 ? 16 : 32};
    LevelsMeter meter;
    meter.Reset(input);
    for (auto _ : state) meter.Add(PcmBlock{input.kind, pcm.data(), kFrames, kChannels});
    meter.Finish();
    benchmark::DoNotOptimize(meter.Channels().front().peak);
    // Seconds of 44.1 kHz audio measured per second.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFrames / 44100.0, benchmark::Counter::kIsRate);
}

template <class T>
void BM_Checksum(benchmark::State& state) {
    std::vector<T> pcm = Tone<T>();
    std::vector<int16_t> out(pcm.size());
    AVMD5* md5 = av_md5_alloc();
    av_md5_init(md5);
    for (auto _ : state) {
        ToPcm16(pcm.data(), int64_t(pcm.size()), out.data());
        av_md5_update(md5, reinterpret_cast<const uint8_t*>(out.data()), out.size() * 2);
    }
    uint8_t digest[16];
    av_md5_final(md5, digest);
    av_free(md5);
    benchmark::DoNotOptimize(digest[0]);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFrames / 44100.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Levels<int16_t>);
BENCHMARK(BM_Levels<int32_t>);
BENCHMARK(BM_Levels<float>);
BENCHMARK(BM_Checksum<int16_t>);
BENCHMARK(BM_Checksum<int32_t>);
BENCHMARK(BM_Checksum<float>);

}  // namespace

BENCHMARK_MAIN();
