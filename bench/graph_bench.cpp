// An hour of 44.1 kHz stereo PCM from a test source through three transform-in-place filters into
// the Null Renderer, with no clock. Small buffers make the filters' own work negligible, so the
// time per media sample is the framework's cost (allocator, three Receive calls, renderer); the
// peak resident size before and after the hour shows whether memory stays flat.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "test_filters.h"

using namespace quartz_test;

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <class T>
T* create(REFCLSID clsid, REFIID iid) {
    T* object = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&object));
    return object;
}

void BM_HourOfPcmThroughThreeInPlaceFilters(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ToneSettings hour;
    hour.duration = 3600LL * 10000000LL;
    hour.framesPerBuffer = static_cast<LONG>(state.range(0));
    hour.buffers = 8;
    hour.recordBuffers = false;
    long rssBefore = 0, rssAfter = 0;
    LONGLONG samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        IGraphBuilder* graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        IBaseFilter* renderer = create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
        auto* source = new ToneSource(hour);
        WatchingFilter* filters[3] = {new WatchingFilter(0, false), new WatchingFilter(0, false),
                                      new WatchingFilter(0, false)};
        graph->AddFilter(source, nullptr);
        for (WatchingFilter* f : filters) graph->AddFilter(f, nullptr);
        graph->AddFilter(renderer, nullptr);
        IEnumPins* pins = nullptr;
        IPin* rendererIn = nullptr;
        renderer->EnumPins(&pins);
        pins->Next(1, &rendererIn, nullptr);
        pins->Release();
        graph->Connect(source->GetPin(0), filters[0]->GetPin(0));
        graph->Connect(filters[0]->GetPin(1), filters[1]->GetPin(0));
        graph->Connect(filters[1]->GetPin(1), filters[2]->GetPin(0));
        graph->Connect(filters[2]->GetPin(1), rendererIn);
        rendererIn->Release();
        IMediaFilter* mediaFilter = nullptr;
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        mediaFilter->SetSyncSource(nullptr);
        rssBefore = peak_rss_kib();
        state.ResumeTiming();

        control->Run();
        LONG code = 0;
        events->WaitForCompletion(INFINITE, &code);

        state.PauseTiming();
        rssAfter = peak_rss_kib();
        samples += filters[2]->samples;
        control->Stop();
        for (IUnknown* i : std::initializer_list<IUnknown*>{events, control, mediaFilter, renderer, graph}) {
            i->Release();
        }
        state.ResumeTiming();
    }
    state.counters["media_samples"] = benchmark::Counter(static_cast<double>(samples));
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_kib_before"] = static_cast<double>(rssBefore);
    state.counters["peak_rss_kib_after"] = static_cast<double>(rssAfter);
    CoUninitialize();
}
BENCHMARK(BM_HourOfPcmThroughThreeInPlaceFilters)->Arg(64)->Arg(1024)->Arg(4410)->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
