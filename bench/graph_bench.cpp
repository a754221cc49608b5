// An hour of 44.1 kHz stereo PCM from a test source through three transform-in-place filters into
// the Null Renderer, with no clock. Small buffers make the filters' own work negligible, so the
// time per media sample is the framework's cost (allocator, three Receive calls, renderer); the
// peak resident size before and after the hour shows whether memory stays flat.
//
// Then a graph per five-second MP3, as a scan makes one per file, from one thread and from
// several side by side: what each graph costs the process beyond the decoding itself (its
// allocators' memory, its streaming thread) shows in the CPU time per graph ("CPU" with the
// process's time) and the page faults per graph ("faults") as the threads grow.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "temp_prefix.h"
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

// A graph's controls, its clock taken away so that it runs as fast as its filters go.
struct Controls {
    explicit Controls(IGraphBuilder* graph) {
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        filter->SetSyncSource(nullptr);
    }
    ~Controls() {
        for (IUnknown* i : std::initializer_list<IUnknown*>{events, control, filter}) i->Release();
    }
    Controls(const Controls&) = delete;
    Controls& operator=(const Controls&) = delete;
    // Runs the graph to its end and stops it.
    void run_through() {
        control->Run();
        LONG code = 0;
        events->WaitForCompletion(INFINITE, &code);
        control->Stop();
    }
    IMediaFilter* filter = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
};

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
        {
            Controls controls(graph);
            rssBefore = peak_rss_kib();
            state.ResumeTiming();

            controls.control->Run();
            LONG code = 0;
            controls.events->WaitForCompletion(INFINITE, &code);

            state.PauseTiming();
            rssAfter = peak_rss_kib();
            samples += filters[2]->samples;
            controls.control->Stop();
        }
        renderer->Release();
        graph->Release();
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

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Made once by the ffmpeg program; empty when it could not.
const std::string& short_mp3() {
    static testsupport::TempDir dir("graph-bench");
    static const std::string path = [] {
        std::string file = dir.file("short.mp3");
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 -ac 2 "
            "-c:a libmp3lame '" + file + "'";
        if (std::system(command.c_str()) != 0) file.clear();
        return file;
    }();
    return path;
}

void BM_GraphPerShortFile(benchmark::State& state) {
    const std::string& file = short_mp3();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    const std::u16string wide(file.begin(), file.end());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const long faultsBefore = minor_faults();
    for (auto _ : state) {
        // The file is rendered into the Null Renderer already in the graph.
        IGraphBuilder* graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        IBaseFilter* renderer = create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
        graph->AddFilter(renderer, nullptr);
        renderer->Release();
        if (FAILED(graph->RenderFile(wide.c_str(), nullptr))) {
            graph->Release();
            state.SkipWithError("the file did not render");
            break;
        }
        Controls(graph).run_through();
        graph->Release();
    }
    // The process's faults over the run, seen from one thread, shared out over every graph.
    if (state.thread_index() == 0) {
        state.counters["faults"] =
            benchmark::Counter(static_cast<double>(minor_faults() - faultsBefore), benchmark::Counter::kAvgIterations);
    }
    CoUninitialize();
}
BENCHMARK(BM_GraphPerShortFile)->Threads(1)->Threads(4)->Threads(15)->MeasureProcessCPUTime()->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
