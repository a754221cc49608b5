// The COM runtime's hot paths: creating a platform class's object and an in-process server's
// (through the registry) from 1, 4 and 15 threads, task memory with and without a spy, GUID text.
// Runs in a temporary prefix of its own.
#include <benchmark/benchmark.h>
#include <objbase.h>

#include <string>

#include "ole32/platform_classes.h"
#include "scratch_prefix.h"
#include "test_server.h"

namespace {

const ScratchPrefix g_prefix("com-bench");

constexpr CLSID kBenchClass = {0x6B1D0001, 0x0B0B, 0x4C0C, {0x80, 0, 0, 0, 0, 0, 0, 1}};

class Empty final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }

private:
    ULONG refs_ = 0;
};

HRESULT create_empty(IUnknown*, REFIID riid, void** ppv) {
    auto* e = new Empty;
    HRESULT hr = e->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete e;
    return hr;
}

[[maybe_unused]] const bool g_registered = (platform::register_platform_class(kBenchClass, create_empty), true);

void BM_CoCreateInstancePlatformClass(benchmark::State& state) {
    CoInitialize(nullptr);
    for (auto _ : state) {
        IUnknown* unk = nullptr;
        CoCreateInstance(kBenchClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk));
        unk->Release();
    }
    CoUninitialize();
}
BENCHMARK(BM_CoCreateInstancePlatformClass);

// The class looked up in HKEY_CLASSES_ROOT\CLSID and its module's DllGetClassObject called, as for
// every acquirer a scan creates; calls per second over all threads.
void BM_CoCreateInstanceInprocServerFromThreads(benchmark::State& state) {
    if (state.thread_index() == 0) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{3E5A7C90-1B2D-4F6E-8A9B-0C1D2E3F4051}\\InprocServer32", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const std::string path = TEST_SERVER_PATH;
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (auto _ : state) {
        IUnknown* unk = nullptr;
        if (CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unk)) != S_OK) {
            state.SkipWithError("CoCreateInstance failed");
            break;
        }
        unk->Release();
    }
    CoUninitialize();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoCreateInstanceInprocServerFromThreads)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

void BM_TaskMemAllocFree(benchmark::State& state) {
    for (auto _ : state) {
        void* p = CoTaskMemAlloc(static_cast<SIZE_T>(state.range(0)));
        benchmark::DoNotOptimize(p);
        CoTaskMemFree(p);
    }
}
BENCHMARK(BM_TaskMemAllocFree)->Arg(64)->Arg(272 * 16);

void BM_StringFromGUID2(benchmark::State& state) {
    OLECHAR text[39];
    for (auto _ : state) {
        StringFromGUID2(kBenchClass, text, 39);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_StringFromGUID2);

void BM_CLSIDFromString(benchmark::State& state) {
    CLSID clsid;
    for (auto _ : state) benchmark::DoNotOptimize(CLSIDFromString(u"{6B1D0001-0B0B-4C0C-8000-000000000001}", &clsid));
}
BENCHMARK(BM_CLSIDFromString);

}  // namespace

BENCHMARK_MAIN();
