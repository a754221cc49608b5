// Registry figures on a warm hive in a temporary prefix:
//   build/default/bench/registry_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "scratch_prefix.h"

namespace {

const ScratchPrefix g_prefix("registry-bench");

HKEY create(HKEY root, const char* path) {
    HKEY key = nullptr;
    RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

void OpenQueryClose3Levels(benchmark::State& state) {
    HKEY setup = create(HKEY_CLASSES_ROOT, "CLSID\\{6B29FC40-CA47-1067-B31D-00DD010662DA}\\InprocServer32");
    const char path[] = "C:\\Program Files\\Infoglean\\InfogleanMgr.dll";
    RegSetValueExA(setup, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
    // Some neighbours, so the lookups run against a populated hive.
    for (int i = 0; i < 2000; ++i) RegCloseKey(create(HKEY_CLASSES_ROOT, ("CLSID\\{filler-" + std::to_string(i) + "}\\InprocServer32").c_str()));
    RegCloseKey(setup);
    for (auto _ : state) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{6B29FC40-CA47-1067-B31D-00DD010662DA}\\InprocServer32", 0,
                          KEY_READ, &key) != ERROR_SUCCESS) {
            state.SkipWithError("open failed");
            break;
        }
        char buf[MAX_PATH];
        DWORD size = sizeof buf, type = 0;
        if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
            state.SkipWithError("query failed");
        RegCloseKey(key);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(OpenQueryClose3Levels);

// Time is the mean per call, which carries the WAL checkpoints (a few milliseconds, every thousand
// or so commits, when the log is synced); per_call_median_us is the median of the calls themselves.
void SetValueOnOpenKey(benchmark::State& state) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Bench\\Set");
    DWORD n = 0;
    std::vector<double> calls;
    calls.reserve(1 << 16);
    for (auto _ : state) {
        ++n;
        auto start = std::chrono::steady_clock::now();
        LSTATUS st = RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
        calls.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (st != ERROR_SUCCESS) {
            state.SkipWithError("set failed");
            break;
        }
    }
    RegCloseKey(key);
    if (!calls.empty()) {
        std::nth_element(calls.begin(), calls.begin() + calls.size() / 2, calls.end());
        state.counters["per_call_median_us"] = calls[calls.size() / 2];
    }
}
BENCHMARK(SetValueOnOpenKey);

void EnumerateThousandSubkeys(benchmark::State& state) {
    HKEY parent = create(HKEY_CURRENT_USER, "Software\\Bench\\Enum");
    for (int i = 0; i < 1000; ++i) RegCloseKey(create(parent, ("Subkey" + std::to_string(i * 7919 % 1000)).c_str()));
    for (auto _ : state) {
        // A fresh handle each time, as a caller walking a key does: no listing is carried over.
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Bench\\Enum", 0, KEY_READ, &key);
        char name[256];
        DWORD count = 0;
        for (DWORD i = 0;; ++i) {
            DWORD cch = sizeof name;
            if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            ++count;
        }
        RegCloseKey(key);
        if (count != 1000) state.SkipWithError("wrong number of subkeys");
    }
    RegCloseKey(parent);
}
BENCHMARK(EnumerateThousandSubkeys)->Unit(benchmark::kMillisecond);

// Many threads at once, each on a key of its own, as parallel scans use the registry: the figures
// are calls per second over all threads (items_per_second), wall-clock time.
std::string thread_key(const char* what, int thread) { return std::string("Software\\Bench\\") + what + "\\T" + std::to_string(thread); }

void SetValueFromThreads(benchmark::State& state) {
    HKEY key = create(HKEY_CURRENT_USER, thread_key("Threads", state.thread_index()).c_str());
    DWORD n = 0;
    for (auto _ : state) {
        ++n;
        if (RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) != ERROR_SUCCESS) {
            state.SkipWithError("set failed");
            break;
        }
    }
    RegCloseKey(key);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SetValueFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

void QueryValueFromThreads(benchmark::State& state) {
    HKEY key = create(HKEY_CURRENT_USER, thread_key("Threads", state.thread_index()).c_str());
    const char text[] = "a stored setting of some length";
    RegSetValueExA(key, "Setting", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    char buf[64];
    for (auto _ : state) {
        DWORD size = sizeof buf, type = 0;
        if (RegQueryValueExA(key, "Setting", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(buf);
    }
    RegCloseKey(key);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(QueryValueFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

// What a scan does per file: one setting saved, then six read back, while the other threads do the
// same; items are the calls (seven per iteration).
void SaveThenReadSixFromThreads(benchmark::State& state) {
    HKEY key = create(HKEY_CURRENT_USER, thread_key("Mixed", state.thread_index()).c_str());
    const char* names[] = {"Loudness", "Peak", "Gain", "Duration", "Checksum", "Fingerprint"};
    for (const char* name : names) RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), 6);
    DWORD n = 0;
    char buf[64];
    for (auto _ : state) {
        ++n;
        if (RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) != ERROR_SUCCESS) {
            state.SkipWithError("set failed");
            break;
        }
        for (const char* name : names) {
            DWORD size = sizeof buf;
            if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
                state.SkipWithError("query failed");
        }
        benchmark::DoNotOptimize(buf);
    }
    RegCloseKey(key);
    state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(SaveThenReadSixFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
