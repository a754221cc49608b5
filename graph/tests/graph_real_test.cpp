// The host on the platform's real filter graph: a WAV file made by ffmpeg through the Async File
// Reader and the decoding filters into a Null Renderer, with counting in-place filters inserted.
#include <gtest/gtest.h>

#include <atlbase.h>

#include <memory>
#include <vector>

#include "counting_acquirer.h"
#include "graph/Graph.h"
#include "message_pump.h"
#include "temp_prefix.h"
#include "wine.h"

using namespace std::chrono_literals;
using acquirertest::CountingAcquirer;
using acquirertest::CountingAcquirerClass;
using acquirertest::CountingSettings;
using testsupport::pump_messages_for;
using testsupport::pump_messages_until;

namespace {

const CLSID CLSID_CountingA = acquirertest::CountingClsid(1);
const CLSID CLSID_CountingB = acquirertest::CountingClsid(2);

constexpr double kSeconds = 2.0;
constexpr LONGLONG kWavBytes = 88200LL * 4;  // 2 s of 16-bit stereo at 44.1 kHz

class ObservedGraph : public CGraph {
public:
    using CGraph::m_pGraph;
    using CGraph::m_uTimerID;
    FILTER_STATE State() {
        CComQIPtr<IMediaFilter> filter(m_pGraph);
        FILTER_STATE s = State_Stopped;
        if (filter) filter->GetState(0, &s);
        return s;
    }
    std::vector<IBaseFilter*> Filters() {
        std::vector<IBaseFilter*> out;
        CComPtr<IEnumFilters> e;
        m_pGraph->EnumFilters(&e);
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            out.push_back(f);
            f->Release();
        }
        return out;
    }
};

struct Recorder {
    std::vector<WORD> codes;
    std::vector<double> positions;
    static void CALLBACK Proc(WORD code, LPVOID param, LONG_PTR user) {
        auto* self = reinterpret_cast<Recorder*>(user);
        self->codes.push_back(code);
        if (code == GRAPHNOTIFY_POSITION) self->positions.push_back(*static_cast<double*>(param));
    }
    size_t count(WORD code) const { return std::count(codes.begin(), codes.end(), code); }
};

IBaseFilter* CreateFilter(REFCLSID clsid) {
    IBaseFilter* f = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&f));
    return f;
}

CComPtr<IBaseFilter> Create(REFCLSID clsid) {
    CComPtr<IBaseFilter> f;
    f.Attach(CreateFilter(clsid));
    return f;
}

CComPtr<IBaseFilter> UpstreamOf(IBaseFilter* f) {
    CComPtr<IBaseFilter> up;
    up.Attach(CGraph::GetUpstreamFilter(f));
    return up;
}

class RealGraph : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>("graph-media");
        s_wav = acquirertest::MakeMediaFile(s_dir->path(), "tone.wav", kSeconds);
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override {
        renderer.Release();
        source.Release();
        CoUninitialize();
    }

    // The loaded source and a null renderer in the graph, not connected.
    void AddSourceAndRenderer(ObservedGraph& host) {
        ASSERT_TRUE(host.InitInterfaces());
        source.Attach(CreateFilter(CLSID_AsyncReader));
        renderer.Attach(CreateFilter(CLSID_NullRenderer));
        ASSERT_TRUE(source && renderer);
        std::u16string path(s_wav.begin(), s_wav.end());
        ASSERT_EQ(S_OK, CGraph::LoadSourceFile(source, reinterpret_cast<LPCWSTR>(path.c_str())));
        ASSERT_EQ(S_OK, host.AddFilter(source));
        ASSERT_EQ(S_OK, host.AddFilter(renderer));
    }

    // Source and renderer in the graph, the source rendered into the renderer.
    void BuildStream(ObservedGraph& host) {
        ASSERT_NO_FATAL_FAILURE(AddSourceAndRenderer(host));
        ASSERT_EQ(S_FALSE, host.RenderOutputPins(source));
        feeder.Attach(CGraph::GetUpstreamFilter(renderer));
        ASSERT_TRUE(feeder);
    }
    bool Insert(ObservedGraph& host, IBaseFilter* f) {
        host.AddFilter(f);
        return host.InsertFilterBefore(f, renderer);
    }
    // The stream built with a counting acquirer A inserted, held in a, and run without a clock.
    void RunThroughA(ObservedGraph& host, CComPtr<IBaseFilter>& a) {
        ASSERT_NO_FATAL_FAILURE(BuildStream(host));
        a = Make(CLSID_CountingA);
        ASSERT_TRUE(Insert(host, a));
        host.SetSyncSource(nullptr);
        ASSERT_TRUE(host.Run());
    }
    static CComPtr<IBaseFilter> Make(REFCLSID clsid) { return Create(clsid); }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static std::string s_wav;
    CComPtr<IBaseFilter> source, renderer, feeder;
};
std::unique_ptr<testsupport::TempDir> RealGraph::s_dir;
std::string RealGraph::s_wav;

TEST_F(RealGraph, TwoInsertionsChainInOrderAndBothSeeTheWholeStream) {
    CountingAcquirerClass classA(CLSID_CountingA, "A"), classB(CLSID_CountingB, "B");
    ObservedGraph host;
    Recorder rec;
    host.SetCallback(&Recorder::Proc, reinterpret_cast<LONG_PTR>(&rec));
    BuildStream(host);
    CComPtr<IBaseFilter> a = Make(CLSID_CountingA), b = Make(CLSID_CountingB);
    ASSERT_TRUE(Insert(host, a));
    ASSERT_TRUE(Insert(host, b));
    EXPECT_EQ(b.p, UpstreamOf(renderer).p);
    EXPECT_EQ(a.p, UpstreamOf(b).p);
    // Where the renderer took the raw file (Wine's does, see
    // RenderingIntoTheWaitingNullRendererGoesThroughTheParser), connecting A to the reader put the
    // parser in between.
    CComPtr<IBaseFilter> aheadOfA = UpstreamOf(a);
    if (feeder == source) {
        EXPECT_NE(source.p, aheadOfA.p);
        aheadOfA = UpstreamOf(aheadOfA);
    }
    EXPECT_EQ(feeder.p, aheadOfA.p);

    double duration = 0;
    ASSERT_TRUE(host.GetDuration(&duration));
    EXPECT_NEAR(kSeconds, duration, 0.01);
    host.SetCurrentPosition(0.0);
    host.SetSyncSource(nullptr);
    ASSERT_TRUE(host.Run());
    ASSERT_TRUE(pump_messages_until([&] { return rec.count(GRAPHNOTIFY_COMPLETE) == 1; }, 10s));
    EXPECT_EQ(State_Stopped, host.State());
    EXPECT_EQ(0u, host.m_uTimerID);
    EXPECT_EQ(kWavBytes, classA.instances()[0]->bytes.load());
    EXPECT_EQ(kWavBytes, classB.instances()[0]->bytes.load());
}

TEST_F(RealGraph, AFailedInsertionRestoresTheStream) {
    CountingSettings refusing;
    refusing.acceptsNothing = true;
    CountingAcquirerClass classA(CLSID_CountingA, "A", refusing), classB(CLSID_CountingB, "B");
    struct Case {
        const char* name;
        std::function<CComPtr<IBaseFilter>()> make;
    };
    const Case cases[] = {
        // Fails to connect from upstream.
        {"refuses the stream", [] { return Make(CLSID_CountingA); }},
        // Connects from upstream, then has no output to go on with.
        {"has no output", [] { return Make(CLSID_NullRenderer); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedGraph host;
        Recorder rec;
        host.SetCallback(&Recorder::Proc, reinterpret_cast<LONG_PTR>(&rec));
        BuildStream(host);
        CComPtr<IBaseFilter> bad = c.make();
        EXPECT_FALSE(Insert(host, bad));
        EXPECT_EQ(feeder.p, UpstreamOf(renderer).p);
        CComPtr<IPin> badInput;
        badInput.Attach(CGraph::GetPin(bad, PINDIR_INPUT));
        CComPtr<IPin> peer;
        EXPECT_EQ(VFW_E_NOT_CONNECTED, badInput->ConnectedTo(&peer));

        // A later filter still goes in, and the stream runs through it.
        CComPtr<IBaseFilter> b = Make(CLSID_CountingB);
        ASSERT_TRUE(Insert(host, b));
        host.SetSyncSource(nullptr);
        ASSERT_TRUE(host.Run());
        ASSERT_TRUE(pump_messages_until([&] { return rec.count(GRAPHNOTIFY_COMPLETE) == 1; }, 10s));
        EXPECT_EQ(kWavBytes, classB.instances().back()->bytes.load());
        renderer.Release();
        source.Release();
    }
}

TEST_F(RealGraph, InsertingAheadOfAFreeInputChangesNothingAndLeavesTheRunGoing) {
    CountingSettings slow;
    slow.sleepMsPerSample = 20;
    CountingAcquirerClass classA(CLSID_CountingA, "A", slow), classB(CLSID_CountingB, "B");
    ObservedGraph host;
    BuildStream(host);
    CComPtr<IBaseFilter> a = Make(CLSID_CountingA);
    ASSERT_TRUE(Insert(host, a));
    CComPtr<IBaseFilter> loose = Make(CLSID_CountingB);
    host.AddFilter(loose);
    host.SetSyncSource(nullptr);
    ASSERT_TRUE(host.Run());
    EXPECT_FALSE(host.InsertFilterBefore(a, loose));  // loose's input is free
    EXPECT_EQ(State_Running, host.State());
    EXPECT_EQ(1u, host.m_uTimerID);
    EXPECT_EQ(a.p, UpstreamOf(renderer).p);
    EXPECT_TRUE(host.Stop());
}

TEST_F(RealGraph, CompletionStopsTheGraphOnlyWhenACallbackIsRegistered) {
    for (bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback);
        CountingAcquirerClass classA(CLSID_CountingA, "A");
        ObservedGraph host;
        Recorder rec;
        if (withCallback) host.SetCallback(&Recorder::Proc, reinterpret_cast<LONG_PTR>(&rec));
        CComPtr<IBaseFilter> a;
        ASSERT_NO_FATAL_FAILURE(RunThroughA(host, a));
        // The stream is done long before a second is up; its end has been posted by then.
        pump_messages_for(1200ms);
        EXPECT_EQ(kWavBytes, classA.instances()[0]->bytes.load());
        EXPECT_EQ(withCallback ? State_Stopped : State_Running, host.State());
        EXPECT_EQ(withCallback ? 0u : 1u, host.m_uTimerID);
        EXPECT_EQ(withCallback ? std::vector<WORD>{GRAPHNOTIFY_COMPLETE} : std::vector<WORD>{}, rec.codes);
        host.Stop();
        renderer.Release();
        source.Release();
    }
}

TEST_F(RealGraph, AnAbortKeepsTheTimerAndThePositionReports) {
    CountingSettings failing;
    failing.failAtSample = 2;
    CountingAcquirerClass classA(CLSID_CountingA, "A", failing);
    ObservedGraph host;
    Recorder rec;
    host.SetCallback(&Recorder::Proc, reinterpret_cast<LONG_PTR>(&rec));
    CComPtr<IBaseFilter> a;
    ASSERT_NO_FATAL_FAILURE(RunThroughA(host, a));
    ASSERT_TRUE(pump_messages_until([&] { return rec.count(GRAPHNOTIFY_POSITION) == 2; }, 3s));
    EXPECT_EQ(GRAPHNOTIFY_ABORTED, rec.codes.front());
    EXPECT_EQ(1u, rec.count(GRAPHNOTIFY_ABORTED));
    EXPECT_EQ(0u, rec.count(GRAPHNOTIFY_COMPLETE));
    EXPECT_EQ(1u, host.m_uTimerID);
    EXPECT_TRUE(host.Stop());
}

TEST_F(RealGraph, PositionReportsAreInSeconds) {
    CountingSettings slow;
    slow.sleepMsPerSample = 60;  // about 2.5 s for the 2 s file
    CountingAcquirerClass classA(CLSID_CountingA, "A", slow);
    ObservedGraph host;
    Recorder rec;
    host.SetCallback(&Recorder::Proc, reinterpret_cast<LONG_PTR>(&rec));
    CComPtr<IBaseFilter> a;
    ASSERT_NO_FATAL_FAILURE(RunThroughA(host, a));
    ASSERT_TRUE(pump_messages_until([&] { return rec.count(GRAPHNOTIFY_COMPLETE) == 1; }, 15s));
    ASSERT_GE(rec.positions.size(), 1u);
    // Wine reckons the graph's position from the stream time alone, as Microsoft's documentation
    // of IMediaSeeking::GetCurrentPosition describes the filter graph manager ("calculates the
    // position from the current stream time; it does not query the filters in the graph"). Stream
    // time is calculated from the reference clock, so without one the position there stays at the
    // start for the whole run. With the default clock it is the time the graph has run, past the
    // end of this 2 s stream (2.94 s at the third report), which the acquirer's sleeps make slower
    // than real time. The stand-in reports the stream as it reached the renderers, the position
    // that playback has reached, on which the progress reports rest.
    const bool startForTheWholeRun = testsupport::running_on_wine();
    for (double p : rec.positions) {
        if (startForTheWholeRun) {
            EXPECT_EQ(0.0, p);
            continue;
        }
        EXPECT_GT(p, 0.0);
        EXPECT_LE(p, kSeconds + 0.01);
    }
}

TEST_F(RealGraph, DestructionWhileRunningStopsAndEmptiesTheGraph) {
    CountingSettings slow;
    slow.sleepMsPerSample = 20;
    CountingAcquirerClass classA(CLSID_CountingA, "A", slow);
    auto host = std::make_unique<ObservedGraph>();
    CComPtr<IBaseFilter> a;
    ASSERT_NO_FATAL_FAILURE(RunThroughA(*host, a));
    pump_messages_for(100ms);
    CountingAcquirer* counting = classA.instances()[0];
    host.reset();
    EXPECT_TRUE(counting->IsStopped());
    EXPECT_EQ(nullptr, counting->GetFilterGraph());
    LONGLONG seen = counting->bytes.load();
    EXPECT_LT(seen, kWavBytes);
    pump_messages_for(200ms);
    EXPECT_EQ(seen, counting->bytes.load());
}

// The Null Renderer takes any media type ("Input pin media types: Any media type"), the raw
// stream's included; but the Async File Reader pulls, and an IAsyncReader pin "should either
// fail the connection or establish some other transport" when the peer never asks for
// IAsyncReader (the IAsyncReader reference page). The renderer only pushes, so the pair cannot
// connect: VFW_E_NO_TRANSPORT, "the upstream filter might require the IAsyncReader interface,
// while the downstream filter requires IMemInputPin". Wine's reader connects to it all the same,
// and the renderer then waits for samples that never come.
TEST_F(RealGraph, TheAsyncReaderRefusesARendererThatNeverAsksForItsReader) {
    ObservedGraph host;
    ASSERT_NO_FATAL_FAILURE(AddSourceAndRenderer(host));
    CComPtr<IPin> out, in;
    out.Attach(CGraph::GetPin(source, PINDIR_OUTPUT));
    in.Attach(CGraph::GetPin(renderer, PINDIR_INPUT));
    ASSERT_TRUE(out && in);

    AM_MEDIA_TYPE stream{};
    stream.majortype = MEDIATYPE_Stream;
    stream.subtype = MEDIASUBTYPE_NULL;
    stream.formattype = FORMAT_None;
    EXPECT_EQ(S_OK, in->QueryAccept(&stream));

    HRESULT hr = host.m_pGraph->ConnectDirect(out, in, nullptr);
    if (testsupport::running_on_wine()) {
        EXPECT_EQ(S_OK, hr);
        return;
    }
    EXPECT_EQ(VFW_E_NO_TRANSPORT, hr);
    CComPtr<IPin> peer;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(&peer));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
}

// The Null Renderer is in the graph before the source is rendered, as assembly does it. The
// reader cannot feed it directly (see above), so the parser goes in between and the graph knows
// the duration. On Wine the raw file goes straight to the renderer and the graph knows no
// duration (so the first acquirer that asks is handed 0 there).
TEST_F(RealGraph, RenderingIntoTheWaitingNullRendererGoesThroughTheParser) {
    ObservedGraph host;
    ASSERT_NO_FATAL_FAILURE(BuildStream(host));
    double duration = -1;
    if (testsupport::running_on_wine()) {
        EXPECT_EQ(source.p, feeder.p);
        EXPECT_FALSE(host.GetDuration(&duration));
        return;
    }
    EXPECT_NE(source.p, feeder.p);
    ASSERT_TRUE(host.GetDuration(&duration));
    EXPECT_NEAR(kSeconds, duration, 0.01);
}

TEST_F(RealGraph, ClearGraphEmptiesTheSameGraphForTheNextAssembly) {
    ObservedGraph host;
    EXPECT_TRUE(host.ClearGraph());  // empty already
    BuildStream(host);
    IGraphBuilder* graph = host.m_pGraph;
    EXPECT_FALSE(host.Filters().empty());
    // Every output is connected now: nothing more is rendered.
    size_t filters = host.Filters().size();
    EXPECT_EQ(S_FALSE, host.RenderOutputPins(source));
    EXPECT_EQ(filters, host.Filters().size());

    EXPECT_TRUE(host.ClearGraph());
    EXPECT_TRUE(host.Filters().empty());
    renderer.Release();
    source.Release();
    BuildStream(host);
    EXPECT_EQ(graph, host.m_pGraph);
}

}  // namespace
