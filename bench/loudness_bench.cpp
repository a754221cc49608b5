// The loudness meter against libebur128 on the same PCM: one 4-minute stereo track at 44.1 kHz,
// measured with true peak as the loudness acquirer measures it.
//   build/default/bench/loudness_bench --benchmark_repetitions=5
#include "loudness_meter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;
// 240 seconds at 44100 make 10,584,000 frames, or 21,168,000 interleaved samples.
constexpr std::size_t kFrames = 240 * kRate;
constexpr std::size_t kBlockFrames = 4608;  // about what the decoder delivers per sample

// Music-like: partials under a slow envelope, a high band in bursts, and noise.
const std::vector<float>& Track()
{
    // Built once, on the first call. The benchmarks call this while passing arguments, before
    // their timing loops start, so synthesis is not measured.
    static const std::vector<float> pcm = [] {
        std::vector<float> p(kFrames * kChannels);
        // The fixed seed gives every run the same track, which keeps figures comparable.
        std::uint32_t noise = 12345;
        // Radians per frame for 1 Hz, so sin(w * f * t) is a tone of f Hz at frame t.
        const double w = 2.0 * std::numbers::pi / kRate;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i);
            const double envelope = 0.6 + 0.4 * std::sin(w * 0.13 * t);
            // On during the second half of every three seconds.
            const double burst = std::fmod(t / kRate, 3.0) > 1.5 ? 1.0 : 0.0;
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits scaled to the range from -0.5 up to, but not including, 0.5.
            const double n = (noise >> 8) / 16777216.0 - 0.5;
            // The amplitudes add up to at most 0.3 + 0.1 + 0.025 = 0.425 here and 0.355 on the
            // right, so the 16-bit conversion cannot overflow.
            p[i * 2] = static_cast<float>(0.3 * envelope * std::sin(w * 220 * t) + 0.1 * burst * std::sin(w * 3150 * t) + 0.05 * n);
            p[i * 2 + 1] = static_cast<float>(0.25 * std::sin(w * 330 * t + 1) + 0.08 * burst * std::sin(w * 5000 * t) + 0.05 * n);
        }
        return p;
    }();
    return pcm;
}

const std::vector<std::int16_t>& TrackInt16()
{
    static const std::vector<std::int16_t> pcm = [] {
        std::vector<std::int16_t> p(Track().size());
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::int16_t>(std::lround(Track()[i] * 32767.0f));
        return p;
    }();
    return pcm;
}

// format must describe the same type as Sample; the two wrappers below keep the pairs matched.
template <typename Sample>
void Meter(benchmark::State& state, const std::vector<Sample>& pcm, infoglean::loudness::SampleFormat format)
{
    for (auto _ : state) {
        // A new meter per iteration carries nothing over, and its construction counts in the time.
        infoglean::loudness::LoudnessMeter meter(kRate, infoglean::loudness::ChannelWeights(kChannels, 0));
        // done counts frames, hence the factor kChannels in the offset. 10,584,000 frames make
        // 2296 full blocks and a last one of 4032.
        for (std::size_t done = 0; done < kFrames; done += kBlockFrames)
            meter.Add(pcm.data() + done * kChannels, std::min(kBlockFrames, kFrames - done), format);
        benchmark::DoNotOptimize(meter.Result());
    }
    // Items are frames, so items per second divided by 44100 gives the multiple of real time.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}

void BM_Meter_Float(benchmark::State& state) { Meter(state, Track(), infoglean::loudness::SampleFormat::Float32); }
void BM_Meter_Int16(benchmark::State& state) { Meter(state, TrackInt16(), infoglean::loudness::SampleFormat::Int16); }

template <typename Sample>
void Reference(benchmark::State& state, const std::vector<Sample>& pcm, int mode)
{
    // Same block sizes and per-iteration set-up as Meter, so the two times compare directly.
    for (auto _ : state) {
        ebur128_state* st = ebur128_init(kChannels, kRate, mode);
        for (std::size_t done = 0; done < kFrames; done += kBlockFrames) {
            const std::size_t n = std::min(kBlockFrames, kFrames - done);
            // Chosen at compile time, because each library call accepts just one pointer type and
            // the other branch would not compile.
            if constexpr (sizeof(Sample) == 2)
                ebur128_add_frames_short(st, pcm.data() + done * kChannels, n);
            else
                ebur128_add_frames_float(st, pcm.data() + done * kChannels, n);
        }
        double lufs = 0, range = 0, peak = 0;
        ebur128_loudness_global(st, &lufs);
        ebur128_loudness_range(st, &range);
        if (mode & EBUR128_MODE_TRUE_PEAK)
            ebur128_true_peak(st, 0, &peak);
        benchmark::DoNotOptimize(lufs + range + peak);
        ebur128_destroy(&st);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}

constexpr int kAll = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
void BM_Reference_Float(benchmark::State& state) { Reference(state, Track(), kAll); }
void BM_Reference_Int16(benchmark::State& state) { Reference(state, TrackInt16(), kAll); }
// Its gap to BM_Reference_Int16 shows what true peak costs in the library.
void BM_Reference_Int16_NoTruePeak(benchmark::State& state)
{
    Reference(state, TrackInt16(), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);
}

// Each iteration measures the whole four-minute track, hence milliseconds.
BENCHMARK(BM_Meter_Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Meter_Int16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Int16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Int16_NoTruePeak)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
