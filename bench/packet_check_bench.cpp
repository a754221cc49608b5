// The proof under every tag write: the audio packets of a file and of its rewrite compared, read
// by libavformat without decoding. One four-minute file per format, compared with itself, alone
// and with as many comparisons at once as a tag run has jobs.
//   build/default/bench/packet_check_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "tagging/packet_check.h"
#include "temp_prefix.h"

namespace {

const std::string& Media(const std::string& ext) {
    static testsupport::TempDir dir("packet-check-bench");
    static std::map<std::string, std::string> made;
    auto it = made.find(ext);
    if (it != made.end()) return it->second;
    const std::string path = dir.file("four-minutes." + ext);
    std::string codec = ext == "opus" ? "-ar 48000 -c:a libopus -b:a 128k"
                        : ext == "m4a" ? "-c:a aac -b:a 192k"
                        : ext == "mp3" ? "-b:a 192k"
                                       : "";
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "'aevalsrc=0.2*sin(2*PI*220*t)+0.15*sin(2*PI*(330+t)*t):s=44100:d=240' -ac 2 " +
        codec + " '" + path + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return made.emplace(ext, path).first->second;
}

void BM_ComparePackets(benchmark::State& state, const char* ext) {
    const std::string& path = Media(ext);
    for (auto _ : state) {
        const std::string difference = cli::tagging::ComparePackets({path}, {path}, false);
        if (!difference.empty()) state.SkipWithError(difference.c_str());
    }
}

const unsigned kJobs = std::max(1u, std::thread::hardware_concurrency());

}  // namespace

BENCHMARK_CAPTURE(BM_ComparePackets, mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, kJobs);
BENCHMARK_CAPTURE(BM_ComparePackets, flac, "flac")->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, kJobs);
BENCHMARK_CAPTURE(BM_ComparePackets, opus, "opus")->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, kJobs);
BENCHMARK_CAPTURE(BM_ComparePackets, m4a, "m4a")->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, kJobs);

BENCHMARK_MAIN();
