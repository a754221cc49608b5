#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "held.h"
#include "quartz/media/media_filters.h"
#include "quartz/platform_filters.h"
#include "temp_prefix.h"
#include "test_filters.h"

using namespace quartz_test;

namespace {

// A subtype nothing converts.
DEFINE_GUID(MEDIASUBTYPE_TestOrphan, 0x7e57c0de, 0x0009, 0x4321, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);

HRESULT create_platform_converter(IUnknown*, REFIID riid, void** ppv) {
    auto* converter = new TestConverter();
    converter->NonDelegatingAddRef();
    HRESULT hr = converter->NonDelegatingQueryInterface(riid, ppv);
    converter->NonDelegatingRelease();
    return hr;
}

// A canonical WAV file of 16-bit stereo silence at 44.1 kHz: the 44-byte header, then zeros.
void write_silent_wav(const std::string& path, uint32_t frames) {
    const uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto text = [&](const char* s) { out.write(s, 4); };
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    text("RIFF"), le(36 + dataBytes, 4), text("WAVE");
    text("fmt "), le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    text("data"), le(dataBytes, 4);
    const std::vector<char> silence(dataBytes);
    out.write(silence.data(), std::streamsize(silence.size()));
}

class Graph : public testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter));
        ASSERT_TRUE(control && events && position && mediaFilter);
    }
    void TearDown() override {
        if (control) control->Stop();
        for (IUnknown* i : std::initializer_list<IUnknown*>{mediaFilter, position, events, control, graph}) {
            if (i) i->Release();
        }
        CoUninitialize();
    }

    int FilterCount() {
        IEnumFilters* e = nullptr;
        graph->EnumFilters(&e);
        int n = 0;
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            ++n;
            f->Release();
        }
        e->Release();
        return n;
    }

    // Reads events until one of the codes comes (or the time-out); returns it, or 0.
    LONG WaitFor(std::initializer_list<LONG> codes, LONG ms = 10000) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, ms) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            for (LONG c : codes) {
                if (c == code) return code;
            }
        }
        return 0;
    }

    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IMediaPosition* position = nullptr;
    IMediaFilter* mediaFilter = nullptr;
};

TEST_F(Graph, NamesFiltersFindsThemAndEnumeratesSnapshots) {
    Held<WatchingFilter> a(new WatchingFilter()), b(new WatchingFilter()), c(new WatchingFilter());
    EXPECT_EQ(graph->AddFilter(a.get(), u"Watcher"), S_OK);
    EXPECT_EQ(graph->AddFilter(b.get(), u"Watcher"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(c.get(), nullptr), S_OK);

    FILTER_INFO ia{}, ib{}, ic{};
    a->QueryFilterInfo(&ia);
    b->QueryFilterInfo(&ib);
    c->QueryFilterInfo(&ic);
    EXPECT_EQ(std::u16string(ia.achName), u"Watcher");
    EXPECT_NE(std::u16string(ib.achName), u"Watcher");
    EXPECT_FALSE(std::u16string(ic.achName).empty());
    EXPECT_EQ(ia.pGraph, static_cast<IFilterGraph*>(graph));
    for (FILTER_INFO* i : {&ia, &ib, &ic}) i->pGraph->Release();

    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph->FindFilterByName(ib.achName, &found), S_OK);
    EXPECT_EQ(found, static_cast<IBaseFilter*>(b.get()));
    found->Release();
    EXPECT_EQ(graph->FindFilterByName(u"nobody", &found), VFW_E_NOT_FOUND);

    IEnumFilters* e = nullptr;
    ASSERT_EQ(graph->EnumFilters(&e), S_OK);
    ASSERT_EQ(e->Skip(1), S_OK);
    IEnumFilters* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    IBaseFilter* got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
    // The snapshot does not change with the graph until Reset; the clone kept its place.
    graph->RemoveFilter(c.get());
    EXPECT_EQ(clone->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
    // Reset brings the enumerator back in step with the graph, which has two filters left.
    e->Reset();
    EXPECT_EQ(e->Skip(3), S_FALSE);
    e->Reset();
    EXPECT_EQ(e->Skip(2), S_OK);
    e->Release();
    clone->Release();
    EXPECT_EQ(FilterCount(), 2);
}

TEST_F(Graph, RemovingAFilterDisconnectsItsPins) {
    Held<ToneSource> source(new ToneSource());
    Held<WatchingFilter> watcher(new WatchingFilter());
    Held<RecordingRenderer> renderer(new RecordingRenderer());
    graph->AddFilter(source.get(), u"source");
    graph->AddFilter(watcher.get(), u"watcher");
    graph->AddFilter(renderer.get(), u"renderer");
    ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), watcher->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(watcher->GetPin(1), renderer->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph->RemoveFilter(watcher.get()), S_OK);
    IPin* peer = nullptr;
    EXPECT_EQ(source->GetPin(0)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(renderer->GetPin(0)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    FILTER_INFO info{};
    watcher->QueryFilterInfo(&info);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(graph->RemoveFilter(watcher.get()), VFW_E_NOT_FOUND);
}

TEST_F(Graph, ConnectGoesThroughATransformAlreadyInTheGraph) {
    ToneSettings coded;
    coded.subtype = MEDIASUBTYPE_TestCoded;
    Held<ToneSource> source(new ToneSource(coded));
    Held<TestConverter> converter(new TestConverter());
    Held<RecordingRenderer> renderer(new RecordingRenderer());
    graph->AddFilter(source.get(), u"source");
    graph->AddFilter(converter.get(), u"converter");
    graph->AddFilter(renderer.get(), u"renderer");
    ASSERT_EQ(graph->Connect(source->GetPin(0), renderer->GetPin(0)), S_OK);
    EXPECT_TRUE(converter->InputPin()->IsConnected());
    EXPECT_EQ(converter->OutputPin()->GetConnected(), static_cast<IPin*>(renderer->GetPin(0)));

    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(WaitFor({EC_COMPLETE}), EC_COMPLETE);
    EXPECT_EQ(renderer->frames(), 44100);
    EXPECT_EQ(renderer->wrongFrames(), 0);
}

TEST_F(Graph, ConnectAndRenderFetchPlatformFiltersAndFailureLeavesTheGraphAsItWas) {
    static const bool registered = (platform::register_platform_filter(
                                        {CLSID_TestConverter, u"Platform Converter", MERIT_NORMAL,
                                         {{MEDIATYPE_Audio, MEDIASUBTYPE_TestCoded}}, false,
                                         &create_platform_converter}),
                                    true);
    ASSERT_TRUE(registered);

    ToneSettings coded, orphan;
    coded.subtype = MEDIASUBTYPE_TestCoded;
    orphan.subtype = MEDIASUBTYPE_TestOrphan;
    Held<ToneSource> codedSource(new ToneSource(coded)), orphanSource(new ToneSource(orphan));
    Held<RecordingRenderer> renderer(new RecordingRenderer()), spare(new RecordingRenderer());
    graph->AddFilter(codedSource.get(), u"coded");
    graph->AddFilter(orphanSource.get(), u"orphan");
    graph->AddFilter(renderer.get(), u"renderer");

    // Nothing takes the orphan type: every filter tried is gone again and no pin is connected.
    EXPECT_TRUE(FAILED(graph->Connect(orphanSource->GetPin(0), renderer->GetPin(0))));
    EXPECT_EQ(FilterCount(), 3);
    EXPECT_FALSE(renderer->GetPin(0)->IsConnected());
    EXPECT_FALSE(orphanSource->GetPin(0)->IsConnected());

    // Render finds the renderer in the graph through the platform converter.
    ASSERT_EQ(graph->Render(codedSource->GetPin(0)), S_OK);
    EXPECT_EQ(FilterCount(), 4);
    IBaseFilter* added = nullptr;
    ASSERT_EQ(graph->FindFilterByName(u"Platform Converter", &added), S_OK);
    added->Release();
    EXPECT_TRUE(renderer->GetPin(0)->IsConnected());

    // No free renderer any more and no platform renderer: VFW_E_CANNOT_RENDER, nothing added.
    EXPECT_EQ(graph->Render(orphanSource->GetPin(0)), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(FilterCount(), 4);
}

TEST_F(Graph, StreamFromTheFileReaderNeverConnectsToTheNullRenderer) {
    testsupport::TempDir dir("quartz");
    std::string path = dir.file("data.bin");
    FILE* f = fopen(path.c_str(), "wb");
    fputs("0123456789", f);
    fclose(f);
    std::u16string wide(path.begin(), path.end());

    IBaseFilter *reader = nullptr, *nullRenderer = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                               reinterpret_cast<void**>(&reader)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                               reinterpret_cast<void**>(&nullRenderer)),
              S_OK);
    IFileSourceFilter* file = nullptr;
    reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    ASSERT_EQ(file->Load(wide.c_str(), nullptr), S_OK);
    file->Release();
    graph->AddFilter(reader, nullptr);
    graph->AddFilter(nullRenderer, nullptr);

    IEnumPins* pins = nullptr;
    IPin *out = nullptr, *in = nullptr;
    reader->EnumPins(&pins);
    ASSERT_EQ(pins->Next(1, &out, nullptr), S_OK);
    pins->Release();
    nullRenderer->EnumPins(&pins);
    ASSERT_EQ(pins->Next(1, &in, nullptr), S_OK);
    pins->Release();
    EXPECT_TRUE(FAILED(graph->ConnectDirect(out, in, nullptr)));
    EXPECT_EQ(graph->Render(out), VFW_E_CANNOT_RENDER);
    IPin* peer = nullptr;
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(FilterCount(), 2);
    out->Release();
    in->Release();
    reader->Release();
    nullRenderer->Release();
}

TEST_F(Graph, CompletesOnceEveryRendererHasEnded) {
    struct Case {
        int streams;
    } cases[] = {{1}, {2}};
    for (const Case& c : cases) {
        ToneSettings shortStream;
        shortStream.duration = 2000000;
        std::vector<ToneSource*> sources;
        std::vector<RecordingRenderer*> renderers;
        for (int i = 0; i < c.streams; ++i) {
            ToneSettings s = shortStream;
            s.duration *= (i + 1);  // the second ends later than the first
            sources.push_back(new ToneSource(s));
            renderers.push_back(new RecordingRenderer());
            graph->AddFilter(sources.back(), nullptr);
            graph->AddFilter(renderers.back(), nullptr);
            ASSERT_EQ(graph->Connect(sources.back()->GetPin(0), renderers.back()->GetPin(0)), S_OK);
        }
        mediaFilter->SetSyncSource(nullptr);
        ASSERT_EQ(control->Run(), S_OK);
        EXPECT_EQ(WaitFor({EC_COMPLETE}), EC_COMPLETE) << c.streams;
        for (RecordingRenderer* r : renderers) EXPECT_TRUE(r->WaitForEnd(0)) << c.streams;
        // Exactly one EC_COMPLETE reaches the application.
        LONG code = 0;
        LONG_PTR p1, p2;
        EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 50), E_ABORT);
        ASSERT_EQ(control->Stop(), S_OK);
        for (ToneSource* s : sources) EXPECT_FALSE(s->pin()->WorkerRunning());
        for (ToneSource* s : sources) graph->RemoveFilter(s);
        for (RecordingRenderer* r : renderers) graph->RemoveFilter(r);
    }
}

TEST_F(Graph, AFilterFailingMidStreamAbortsWithItsError) {
    Held<ToneSource> source(new ToneSource());
    Held<WatchingFilter> failing(new WatchingFilter(3));
    Held<RecordingRenderer> renderer(new RecordingRenderer());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(failing.get(), nullptr);
    graph->AddFilter(renderer.get(), nullptr);
    ASSERT_EQ(graph->Connect(source->GetPin(0), failing->GetPin(0)), S_OK);
    ASSERT_EQ(graph->Connect(failing->GetPin(1), renderer->GetPin(0)), S_OK);
    mediaFilter->SetSyncSource(nullptr);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(static_cast<HRESULT>(p1), E_FAIL);
    EXPECT_EQ(renderer->samples(), 2);
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_FALSE(source->pin()->WorkerRunning());
}

TEST_F(Graph, ReportsDurationAndPositionAndSeeksBeforeARun) {
    Held<ToneSource> source(new ToneSource());
    Held<WatchingFilter> watcher(new WatchingFilter());
    Held<RecordingRenderer> renderer(new RecordingRenderer());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(watcher.get(), nullptr);
    graph->AddFilter(renderer.get(), nullptr);
    ASSERT_EQ(graph->Connect(source->GetPin(0), watcher->GetPin(0)), S_OK);
    ASSERT_EQ(graph->Connect(watcher->GetPin(1), renderer->GetPin(0)), S_OK);
    mediaFilter->SetSyncSource(nullptr);

    REFTIME duration = 0, at = -1;
    ASSERT_EQ(position->get_Duration(&duration), S_OK);
    EXPECT_DOUBLE_EQ(duration, 1.0);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(WaitFor({EC_COMPLETE}), EC_COMPLETE);
    ASSERT_EQ(position->get_CurrentPosition(&at), S_OK);
    EXPECT_NEAR(at, 1.0, 1e-6);
    ASSERT_EQ(control->Stop(), S_OK);

    // Seek to the middle, then run again: the second half only, every frame where it belongs.
    ASSERT_EQ(position->put_CurrentPosition(0.5), S_OK);
    ASSERT_EQ(position->get_CurrentPosition(&at), S_OK);
    EXPECT_NEAR(at, 0.5, 1e-6);
    LONGLONG before = renderer->frames();
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(WaitFor({EC_COMPLETE}), EC_COMPLETE);
    EXPECT_EQ(renderer->frames() - before, 22050);
    EXPECT_EQ(renderer->wrongFrames(), 0);
    ASSERT_EQ(position->get_CurrentPosition(&at), S_OK);
    EXPECT_NEAR(at, 1.0, 1e-6);
}

TEST_F(Graph, SeekingWhileRunningRestartsTheStreamFromThere) {
    ToneSettings slow;
    slow.duration = 20000000;  // 2 s with the clock: the seek lands while it runs
    Held<ToneSource> source(new ToneSource(slow));
    Held<RecordingRenderer> renderer(new RecordingRenderer());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(renderer.get(), nullptr);
    ASSERT_EQ(graph->Connect(source->GetPin(0), renderer->GetPin(0)), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(position->put_CurrentPosition(1.8), S_OK);
    ASSERT_EQ(WaitFor({EC_COMPLETE}, 5000), EC_COMPLETE);
    REFTIME at = 0;
    position->get_CurrentPosition(&at);
    EXPECT_NEAR(at, 2.0, 1e-6);
    EXPECT_EQ(renderer->wrongFrames(), 0);
    // Far fewer than the whole 88200 frames came: the stream jumped.
    EXPECT_LT(renderer->frames(), 88200 / 2);
}

TEST_F(Graph, RenderersWaitForTheClockUnlessThereIsNone) {
    struct Case {
        bool clock;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        ToneSettings half;
        half.duration = 5000000;
        half.framesPerBuffer = 441;
        Held<ToneSource> source(new ToneSource(half));
        Held<RecordingRenderer> renderer(new RecordingRenderer());
        graph->AddFilter(source.get(), nullptr);
        graph->AddFilter(renderer.get(), nullptr);
        ASSERT_EQ(graph->Connect(source->GetPin(0), renderer->GetPin(0)), S_OK);
        if (c.clock) {
            ASSERT_EQ(graph->SetDefaultSyncSource(), S_OK);
        } else {
            ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
        }
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_EQ(WaitFor({EC_COMPLETE}), EC_COMPLETE);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (c.clock) {
            EXPECT_GE(seconds, 0.5);
        } else {
            EXPECT_LT(seconds, 0.25);
        }
        control->Stop();
        graph->RemoveFilter(source.get());
        graph->RemoveFilter(renderer.get());
    }
}

TEST_F(Graph, PostsOneMessageToTheWindowForEachQueuedEvent) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "quartz event window";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowExA(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const UINT message = RegisterWindowMessageA("quartz test event");
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), static_cast<LONG>(message), 42), S_OK);

    IMediaEventSink* sink = nullptr;
    graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink));
    // Events from other threads, as streaming threads send them.
    std::thread a([&] { sink->Notify(EC_USER + 1, 1, 0); });
    std::thread b([&] { sink->Notify(EC_USER + 2, 2, 0); });
    a.join();
    b.join();
    sink->Notify(EC_ERRORABORT, E_FAIL, 0);
    sink->Release();

    int messages = 0;
    MSG msg;
    while (PeekMessageA(&msg, window, message, message, PM_REMOVE)) {
        EXPECT_EQ(msg.lParam, 42);
        ++messages;
    }
    int queued = 0;
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) ++queued;
    EXPECT_EQ(queued, 3);
    EXPECT_EQ(messages, 3);
    DestroyWindow(window);
}

TEST_F(Graph, EverySeekerAnswersInMediaTimeOnly) {
    // The three seekers of the platform: a base-class source pin, the graph (through a renderer
    // that passes seeking upstream to that pin) and the media parser's output pin.
    Held<ToneSource> source(new ToneSource());
    Held<RecordingRenderer> renderer(new RecordingRenderer());
    graph->AddFilter(source.get(), u"source");
    graph->AddFilter(renderer.get(), u"renderer");
    ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), renderer->GetPin(0), nullptr), S_OK);

    testsupport::TempDir dir("quartz");
    const std::string wav = dir.file("silence.wav");
    write_silent_wav(wav, 4410);
    const std::u16string wideWav(wav.begin(), wav.end());
    IBaseFilter *reader = nullptr, *parser = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                               reinterpret_cast<void**>(&reader)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_MediaParser, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                               reinterpret_cast<void**>(&parser)),
              S_OK);
    IFileSourceFilter* file = nullptr;
    reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    ASSERT_EQ(file->Load(wideWav.c_str(), nullptr), S_OK);
    file->Release();
    graph->AddFilter(reader, u"reader");
    graph->AddFilter(parser, u"parser");
    IPin *readerOut = nullptr, *parserIn = nullptr, *parserOut = nullptr;
    ASSERT_EQ(reader->FindPin(u"Output", &readerOut), S_OK);
    IEnumPins* pins = nullptr;
    parser->EnumPins(&pins);
    ASSERT_EQ(pins->Next(1, &parserIn, nullptr), S_OK);
    pins->Release();
    ASSERT_EQ(graph->ConnectDirect(readerOut, parserIn, nullptr), S_OK);
    parser->EnumPins(&pins);
    ASSERT_EQ(pins->Skip(1), S_OK);
    ASSERT_EQ(pins->Next(1, &parserOut, nullptr), S_OK);
    pins->Release();

    IMediaSeeking *pinSeeking = nullptr, *graphSeeking = nullptr, *streamSeeking = nullptr;
    ASSERT_EQ(source->GetPin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pinSeeking)), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&graphSeeking)), S_OK);
    ASSERT_EQ(parserOut->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&streamSeeking)), S_OK);

    const DWORD sourceCaps = AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                             AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    struct Seeker {
        const char* name;
        IMediaSeeking* seeking;
        DWORD caps;
        HRESULT refusal;  // SetTimeFormat's answer to a format other than media time
    } seekers[] = {
        {"source pin", pinSeeking, sourceCaps, E_INVALIDARG},
        {"graph", graphSeeking, sourceCaps, E_NOTIMPL},
        {"parser pin", streamSeeking, sourceCaps | AM_SEEKING_CanGetCurrentPos, E_INVALIDARG},
    };
    struct Format {
        const GUID* format;
        HRESULT supported;
    } formats[] = {
        {&TIME_FORMAT_MEDIA_TIME, S_OK}, {&TIME_FORMAT_FRAME, S_FALSE}, {&TIME_FORMAT_SAMPLE, S_FALSE},
        {&TIME_FORMAT_BYTE, S_FALSE},    {&TIME_FORMAT_FIELD, S_FALSE}, {&TIME_FORMAT_NONE, S_FALSE},
    };
    // A null format in ConvertTimeFormat is the one in use, media time.
    struct Conversion {
        const GUID* target;
        const GUID* source;
        HRESULT result;
    } conversions[] = {
        {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_MEDIA_TIME, S_OK},
        {nullptr, nullptr, S_OK},
        {nullptr, &TIME_FORMAT_MEDIA_TIME, S_OK},
        {&TIME_FORMAT_MEDIA_TIME, nullptr, S_OK},
        {&TIME_FORMAT_FRAME, &TIME_FORMAT_MEDIA_TIME, E_INVALIDARG},
        {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_SAMPLE, E_INVALIDARG},
        {nullptr, &TIME_FORMAT_BYTE, E_INVALIDARG},
        {&TIME_FORMAT_FIELD, nullptr, E_INVALIDARG},
    };
    struct CapabilityCheck {
        DWORD extra;      // asked for besides the seeker's own
        bool withOwn;     // whether the seeker's own capabilities are asked for
        HRESULT result;
    } checks[] = {
        {0, true, S_OK},
        {AM_SEEKING_CanPlayBackwards, true, S_FALSE},
        {AM_SEEKING_CanPlayBackwards | AM_SEEKING_CanDoSegments, false, E_FAIL},
    };

    for (const Seeker& s : seekers) {
        SCOPED_TRACE(s.name);
        GUID format = GUID_NULL;
        EXPECT_EQ(s.seeking->QueryPreferredFormat(&format), S_OK);
        EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
        for (const Format& f : formats) {
            EXPECT_EQ(s.seeking->IsFormatSupported(f.format), f.supported);
            EXPECT_EQ(s.seeking->SetTimeFormat(f.format), f.supported == S_OK ? S_OK : s.refusal);
            // A refused format leaves media time in use.
            format = GUID_NULL;
            EXPECT_EQ(s.seeking->GetTimeFormat(&format), S_OK);
            EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
            EXPECT_EQ(s.seeking->IsUsingTimeFormat(f.format), f.supported);
        }
        for (const Conversion& c : conversions) {
            LONGLONG converted = -1;
            EXPECT_EQ(s.seeking->ConvertTimeFormat(&converted, c.target, 12345678, c.source), c.result);
            if (c.result == S_OK) {
                EXPECT_EQ(converted, 12345678);
            }
        }
        DWORD caps = 0;
        ASSERT_EQ(s.seeking->GetCapabilities(&caps), S_OK);
        EXPECT_EQ(caps, s.caps);
        for (const CapabilityCheck& c : checks) {
            DWORD asked = c.extra | (c.withOwn ? s.caps : 0);
            EXPECT_EQ(s.seeking->CheckCapabilities(&asked), c.result);
            // What is left is what the seeker has of what was asked.
            EXPECT_EQ(asked, c.withOwn ? s.caps : 0u);
        }
        EXPECT_EQ(s.seeking->CheckCapabilities(nullptr), E_POINTER);
        EXPECT_EQ(s.seeking->IsFormatSupported(nullptr), E_POINTER);
        EXPECT_EQ(s.seeking->GetTimeFormat(nullptr), E_POINTER);
        EXPECT_EQ(s.seeking->ConvertTimeFormat(nullptr, nullptr, 0, nullptr), E_POINTER);
    }

    for (IUnknown* i : std::initializer_list<IUnknown*>{pinSeeking, graphSeeking, streamSeeking, parserOut, parserIn,
                                                        readerOut, parser, reader}) {
        i->Release();
    }
}

}  // namespace
