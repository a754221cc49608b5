// INI profile and file mapping figures in a temporary prefix:
//   build/default/bench/kernel32_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// A profile write is a whole locked rewrite of the file, flushed to disk before it replaces the old
// one, so its cost follows the file system the prefix lies on.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "scratch_prefix.h"

namespace {

const ScratchPrefix g_prefix("kernel32-bench");

// A file of 10 sections of state.range(0) / 10 keys each.
std::string make_profile(int keys) {
    std::string path = g_prefix.dir() + "/bench-" + std::to_string(keys) + ".ini";
    std::filesystem::remove(path);
    for (int i = 0; i < keys; ++i) {
        std::string section = "Section" + std::to_string(i % 10), key = "Key" + std::to_string(i);
        WritePrivateProfileStringA(section.c_str(), key.c_str(), "some value of moderate length", path.c_str());
    }
    return path;
}

void ProfileReadValue(benchmark::State& state) {
    std::string path = make_profile(static_cast<int>(state.range(0)));
    char buf[256];
    for (auto _ : state) {
        DWORD n = GetPrivateProfileStringA("Section9", "Key9", "", buf, sizeof buf, path.c_str());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(ProfileReadValue)->Arg(10)->Arg(100)->Arg(1000);

void ProfileReplaceValue(benchmark::State& state) {
    std::string path = make_profile(static_cast<int>(state.range(0)));
    unsigned i = 0;
    for (auto _ : state) {
        std::string value = std::to_string(i++);
        benchmark::DoNotOptimize(WritePrivateProfileStringA("Section5", "Key5", value.c_str(), path.c_str()));
    }
}
BENCHMARK(ProfileReplaceValue)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Creating, mapping, unmapping and closing a section: unnamed, and named (which goes through the
// prefix's registry of holders twice).
void MappingLifecycle(benchmark::State& state) {
    const char* name = state.range(0) ? "bench-mapping" : nullptr;
    for (auto _ : state) {
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, name);
        void* view = MapViewOfFileEx(h, FILE_MAP_WRITE, 0, 0, 0, nullptr);
        static_cast<char*>(view)[0] = 1;
        UnmapViewOfFile(view);
        CloseHandle(h);
    }
}
BENCHMARK(MappingLifecycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
