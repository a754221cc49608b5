// The component database on the real registry: what listing a category with its names, reading a
// string value and finding an object's identifier cost. Runs in a temporary prefix of its own.
//   build/default/bench/vnlib_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <VNComponentLib.h>

#include <string>
#include <vector>

#include "scratch_prefix.h"

namespace {

constexpr char kCategory[] = "CATEGORY_Bench";

GUID Clsid(DWORD n) { return GUID{0xbe000000 + n, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}}; }

void RegisterComponents(DWORD count) {
    static DWORD registered = 0;
    for (; registered < count; ++registered) {
        std::string name = "Bench component " + std::to_string(registered);
        VNRegisterServer(GetModuleHandleA(nullptr), Clsid(registered), name.c_str(), kCategory, nullptr, nullptr);
    }
}

// The acquirer listing's reads: a size query, the CLSIDs, then every friendly name.
void BM_ListCategoryWithNames(benchmark::State& state) {
    const DWORD components = static_cast<DWORD>(state.range(0));
    RegisterComponents(components);
    std::vector<GUID> clsids(components);
    char name[256];
    for (auto _ : state) {
        DWORD count = 0;
        VNEnumComponents(kCategory, nullptr, &count);
        count = static_cast<DWORD>(clsids.size());
        VNEnumComponents(kCategory, clsids.data(), &count);
        for (DWORD i = 0; i < count; ++i) {
            DWORD required = 0;
            VNGetComponentFriendlyName(clsids[i], name, sizeof name, &required);
        }
        benchmark::DoNotOptimize(name);
    }
    state.SetItemsProcessed(state.iterations() * components);
}
BENCHMARK(BM_ListCategoryWithNames)->Arg(3)->Arg(30);

void BM_StringRead(benchmark::State& state) {
    VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench", "value", "some text of a value");
    char buffer[64];
    for (auto _ : state) {
        DWORD required = 0;
        benchmark::DoNotOptimize(VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench", "value", buffer,
                                                              sizeof buffer, &required));
    }
}
BENCHMARK(BM_StringRead);

// An object key that already has its identifier: two map reads per call.
void BM_ExistingObjectId(benchmark::State& state) {
    GUID id;
    VNGenerateObjectID(Clsid(0), "/media/track.flac", &id, FALSE);
    for (auto _ : state) benchmark::DoNotOptimize(VNGenerateObjectID(Clsid(0), "/media/track.flac", &id, FALSE));
}
BENCHMARK(BM_ExistingObjectId);

}  // namespace

int main(int argc, char** argv) {
    ScratchPrefix prefix("vnlib-bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
