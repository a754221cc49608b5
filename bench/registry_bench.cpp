// Registry figures on a warm hive in a temporary prefix:
//   build/default/bench/registry_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <ktmw32.h>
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

// The commits timed and their median, per thread.
void report_commits(benchmark::State& state, std::vector<double>& commits) {
    state.SetItemsProcessed(state.iterations());
    if (commits.empty()) return;
    std::nth_element(commits.begin(), commits.begin() + commits.size() / 2, commits.end());
    state.counters["commit_median_us"] = benchmark::Counter(commits[commits.size() / 2], benchmark::Counter::kAvgThreads);
}

// What an acquirer stores per file, as a rescan does: one transaction that empties the object's
// settings key, writes about ten values (strings, DWORDs, a 16 KB waveform) over the set the last
// run left, its completeness marker last, and commits. The argument says whether the file changed
// since (1: every value differs) or not (0: only the marker does). Items are commits, over all
// threads; commit_median_us is the median time of CommitTransaction alone, where the write lock is
// held, while the time outside it (making the transaction and its handle, the values' copies)
// shows in the rest.
struct ResultSet {
    bool changes = false;
    std::vector<BYTE> waveform = std::vector<BYTE>(16 * 1024);
    DWORD round = 0;
};

bool write_result_set(HKEY root, const std::string& path, ResultSet& set, std::vector<double>& commits) {
    ++set.round;
    DWORD content = set.changes ? set.round : 0;
    std::fill(set.waveform.begin(), set.waveform.end(), static_cast<BYTE>(content));
    HANDLE transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    if (transaction == INVALID_HANDLE_VALUE) return false;
    HKEY key = nullptr;
    bool ok = RegCreateKeyTransactedA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr,
                                      transaction, nullptr) == ERROR_SUCCESS &&
              RegDeleteTreeA(key, nullptr) == ERROR_SUCCESS;
    auto text = [&](const char* name, const std::string& value) {
        ok = ok && RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  DWORD(value.size() + 1)) == ERROR_SUCCESS;
    };
    auto number = [&](const char* name, DWORD value) {
        ok = ok && RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                       ERROR_SUCCESS;
    };
    std::string digit = std::to_string(content % 10);
    text("FileSize", "8024" + digit);
    text("FileModified", "2026-12-24T02:51:10.12345678" + digit + "Z");
    text("DurationSeconds", "5.01551" + digit);
    number("SampleRate", 44100);
    number("Channels", 2);
    number("BitsPerSample", 16 + content % 2 * 16);
    text("PeakDbfs", "-0.51,-0.4" + digit);
    text("RmsDbfs", "-13.9" + digit + ",-14.02");
    text("LeadingSilence", "0.00000" + digit);
    ok = ok && RegSetValueExA(key, "Waveform", 0, REG_BINARY, set.waveform.data(), DWORD(set.waveform.size())) ==
                   ERROR_SUCCESS;
    text("ScannedAt", "2026-12-24T02:51:" + std::to_string(10 + set.round % 50) + "Z");
    auto start = std::chrono::steady_clock::now();
    ok = ok && CommitTransaction(transaction);
    commits.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (key) RegCloseKey(key);
    CloseHandle(transaction);
    return ok;
}

void RescanResultSetFromThreads(benchmark::State& state) {
    std::string path = thread_key("Results", state.thread_index());
    ResultSet set;
    set.changes = state.range(0) != 0;
    std::vector<double> commits;
    commits.reserve(1 << 16);
    if (!write_result_set(HKEY_CURRENT_USER, path, set, commits)) state.SkipWithError("first set failed");
    commits.clear();
    for (auto _ : state) {
        if (!write_result_set(HKEY_CURRENT_USER, path, set, commits)) {
            state.SkipWithError("set failed");
            break;
        }
    }
    report_commits(state, commits);
}
// The same set stored for a file seen for the first time: its object's settings key is made by
// the transaction, and every value is new.
void FirstResultSetFromThreads(benchmark::State& state) {
    std::string base = thread_key("FirstResults", state.thread_index()) + "\\F";
    ResultSet set;
    std::vector<double> commits;
    commits.reserve(1 << 16);
    for (auto _ : state) {
        if (!write_result_set(HKEY_CURRENT_USER, base + std::to_string(set.round), set, commits)) {
            state.SkipWithError("set failed");
            break;
        }
    }
    report_commits(state, commits);
}
BENCHMARK(FirstResultSetFromThreads)->Threads(1)->Threads(15)->UseRealTime();

BENCHMARK(RescanResultSetFromThreads)->ArgName("changed")->Arg(0)->Arg(1)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
