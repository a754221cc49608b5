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

// Adding n to the first field gives each component an identifier of its own: Clsid(0) starts with
// be000000, Clsid(1) with be000001. The object benchmarks pass these two as well.
GUID Clsid(DWORD n) { return GUID{0xbe000000 + n, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}}; }

// The static counter carries over between calls, so only the shortfall is registered: Arg(3) adds
// components 0 to 2, and Arg(30) then adds 3 to 29. Google Benchmark may enter a benchmark
// function several times to settle its iteration count, and those repeats add nothing. Nothing is
// unregistered either, so the arguments have to rise, or the category would hold more components
// than the run's vector has room for.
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
        // The vector is sized before timing starts, so the queried count is replaced by the room
        // it has; the query is made only for its cost.
        count = static_cast<DWORD>(clsids.size());
        VNEnumComponents(kCategory, clsids.data(), &count);
        for (DWORD i = 0; i < count; ++i) {
            DWORD required = 0;
            VNGetComponentFriendlyName(clsids[i], name, sizeof name, &required);
        }
        benchmark::DoNotOptimize(name);
    }
    // One item per component makes the rate one of names, not of listings: 1000 iterations over 30
    // components are 30000 items.
    state.SetItemsProcessed(state.iterations() * components);
}
BENCHMARK(BM_ListCategoryWithNames)->Arg(3)->Arg(30);

void BM_StringRead(benchmark::State& state) {
    // Written before the loop, so that only reads are timed. The text takes 21 bytes with its
    // terminator and fits the 64-byte buffer.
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
    // This untimed call makes the identifier if there is none yet, so that the timed ones find it.
    VNGenerateObjectID(Clsid(0), "/media/track.flac", &id, FALSE);
    for (auto _ : state) benchmark::DoNotOptimize(VNGenerateObjectID(Clsid(0), "/media/track.flac", &id, FALSE));
}
BENCHMARK(BM_ExistingObjectId);

// The per-file path of a parallel scan, from 1, 4 and 15 threads at once (each thread its own
// object): an identifier found or made for the file, a result saved, six read back. Figures are
// calls per second over all threads (items_per_second), wall-clock time.
GUID ThreadObjectId(int thread) {
    GUID id{};
    std::string key = "/media/album/track" + std::to_string(thread) + ".flac";
    // BM_GenerateObjectIdFromThreads and BM_ScanFilePathFromThreads build the same key under the
    // same CLSID, so thread 3 works on /media/album/track3.flac in all of them. A key changed in
    // one place has to change in the others.
    VNGenerateObjectID(Clsid(1), key.c_str(), &id, FALSE);
    return id;
}

void BM_GenerateObjectIdFromThreads(benchmark::State& state) {
    std::string key = "/media/album/track" + std::to_string(state.thread_index()) + ".flac";
    GUID id;
    // No call goes ahead of the loop, so a thread's first iteration may have to make the
    // identifier, while later ones find it.
    for (auto _ : state)
        if (VNGenerateObjectID(Clsid(1), key.c_str(), &id, FALSE) != VNINTRFC_SUCCESS) state.SkipWithError("failed");
    state.SetItemsProcessed(state.iterations());
}
// Threads that wait for one another use little CPU time, so a rate taken from CPU time would hide
// the waiting.
BENCHMARK(BM_GenerateObjectIdFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

// An object key seen for the first time, from 1, 4 and 15 threads at once: the maps read, then
// read again and the new identifier written under the component's machine-wide lock.
void BM_NewObjectIdFromThreads(benchmark::State& state) {
    std::string base = "/media/new/t" + std::to_string(state.thread_index()) + "-";
    GUID id;
    long n = 0;
    for (auto _ : state) {
        std::string key = base + std::to_string(n++);
        if (VNGenerateObjectID(Clsid(2), key.c_str(), &id, FALSE) != VNINTRFC_SUCCESS) state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewObjectIdFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

void BM_SaveObjectPropertyFromThreads(benchmark::State& state) {
    GUID id = ThreadObjectId(state.thread_index());
    tagVNCLIENTID client{};
    DWORD n = 0;
    for (auto _ : state) {
        // Counting up keeps a save from repeating the value of the one before.
        ++n;
        if (VNSaveObjectPropertyValue(Clsid(1), id, client, TRUE, "Counter", VNVALUETYPE_DWORD,
                                      reinterpret_cast<const BYTE*>(&n), sizeof n) != VNINTRFC_SUCCESS)
            state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveObjectPropertyFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

void BM_RetrieveObjectPropertyFromThreads(benchmark::State& state) {
    GUID id = ThreadObjectId(state.thread_index());
    tagVNCLIENTID client{};
    const char text[] = "-14.2 LUFS";
    // Saved ahead of the loop so that the reads have something to find. The size includes the
    // terminator: 10 characters make 11 bytes.
    VNSaveObjectPropertyValue(Clsid(1), id, client, TRUE, "Loudness", VNVALUETYPE_STRING,
                              reinterpret_cast<const BYTE*>(text), sizeof text);
    char buffer[64];
    for (auto _ : state) {
        tagVNVALUETYPE type;
        DWORD size = 0;
        if (VNRetrieveObjectPropertyValue(Clsid(1), id, client, TRUE, FALSE, "Loudness", &type,
                                          reinterpret_cast<BYTE*>(buffer), sizeof buffer, &size) != VNINTRFC_SUCCESS)
            state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RetrieveObjectPropertyFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

// One file's worth: its identifier, one result saved, six read back (eight calls).
void BM_ScanFilePathFromThreads(benchmark::State& state) {
    tagVNCLIENTID client{};
    const char* names[] = {"Loudness", "Peak", "Gain", "Duration", "Checksum", "Fingerprint"};
    GUID id = ThreadObjectId(state.thread_index());
    for (const char* name : names)
        VNSaveObjectPropertyValue(Clsid(1), id, client, TRUE, name, VNVALUETYPE_STRING,
                                  reinterpret_cast<const BYTE*>(name), 6);
    std::string key = "/media/album/track" + std::to_string(state.thread_index()) + ".flac";
    DWORD n = 0;
    char buffer[64];
    for (auto _ : state) {
        ++n;
        VNGenerateObjectID(Clsid(1), key.c_str(), &id, FALSE);
        VNSaveObjectPropertyValue(Clsid(1), id, client, TRUE, "Counter", VNVALUETYPE_DWORD,
                                  reinterpret_cast<const BYTE*>(&n), sizeof n);
        for (const char* name : names) {
            tagVNVALUETYPE type;
            DWORD size = 0;
            if (VNRetrieveObjectPropertyValue(Clsid(1), id, client, TRUE, FALSE, name, &type,
                                              reinterpret_cast<BYTE*>(buffer), sizeof buffer, &size) != VNINTRFC_SUCCESS)
                state.SkipWithError("failed");
        }
    }
    // Eight is one identifier, one save and six reads, so it has to change with the list of names.
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_ScanFilePathFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Declared first, so that the variable is set before a benchmark runs, and destroyed last,
    // after Shutdown.
    ScratchPrefix prefix("vnlib-bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
