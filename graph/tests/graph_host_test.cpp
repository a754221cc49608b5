// The host against a scripted graph: the faults a real graph does not produce on demand, the
// event and timer handling, and the host destroyed from inside its own callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <memory>
#include <vector>

#include "graph/Graph.h"
#include "message_pump.h"
#include "scripted_graph.h"
#include "user32/test_hooks.h"

using namespace std::chrono_literals;
using graphtest::GraphScript;
using graphtest::ScriptedFilter;
using graphtest::ScriptedGraph;
using graphtest::ScriptedGraphRegistration;
using testsupport::pump_messages_for;
using testsupport::pump_messages_until;

namespace {

class ObservedGraph : public CGraph {
public:
    using CGraph::m_pGraph;
    using CGraph::m_pfnSuper;
    using CGraph::m_uGraphNotifyMsg;
    using CGraph::m_uTimerID;
    using CGraph::m_pbDestroyedDuringDispatch;
};

struct Notification {
    WORD code;
    double position;  // for GRAPHNOTIFY_POSITION
    size_t graphCallsBefore;
};

struct Recorder {
    std::vector<Notification> seen;
    ScriptedGraph* graph = nullptr;
    // Destroyed on the first notification when set.
    std::unique_ptr<ObservedGraph> hostToDestroy;

    static void CALLBACK Proc(WORD code, LPVOID param, LONG_PTR user) {
        auto* self = reinterpret_cast<Recorder*>(user);
        double position = code == GRAPHNOTIFY_POSITION ? *static_cast<double*>(param) : 0.0;
        self->seen.push_back({code, position, self->graph ? self->graph->calls.size() : 0});
        self->hostToDestroy.reset();
    }
    size_t count(WORD code) const {
        return std::count_if(seen.begin(), seen.end(), [&](const Notification& n) { return n.code == code; });
    }
};

size_t CountCalls(const ScriptedGraph* graph, const std::string& name) {
    return std::count(graph->calls.begin(), graph->calls.end(), name);
}

// A host on a scripted graph with its interfaces in place, telling a recorder (unless
// withCallback is false) of what it sees.
struct RecordedHost {
    explicit RecordedHost(const GraphScript& script = {}, bool withCallback = true) : fake(script) {
        rec.graph = fake.graph();
        if (withCallback) host.SetCallback(&Recorder::Proc, reinterpret_cast<LONG_PTR>(&rec));
        host.InitInterfaces();
    }
    ScriptedGraphRegistration fake;
    ObservedGraph host;
    Recorder rec;
};

class GraphHost : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(GraphHost, RoutesTheGraphsEventsToItsWindowUnderTheRegisteredMessage) {
    ScriptedGraphRegistration fake;
    ObservedGraph host;
    ASSERT_NE(nullptr, host.GetSafeHwnd());
    ASSERT_EQ(1, fake.created());
    ASSERT_TRUE(host.InitInterfaces());
    EXPECT_EQ(host.GetSafeHwnd(), fake.graph()->notifyWindow());
    EXPECT_EQ(RegisterWindowMessageA("WM_DS_EVENT_NOTIFICATION"), fake.graph()->notifyMessage());
    EXPECT_GE(fake.graph()->notifyMessage(), 0xC000u);

    // Again: the interfaces are kept, the events routed once more.
    ASSERT_TRUE(host.InitInterfaces());
    EXPECT_EQ(2u, CountCalls(fake.graph(), "SetNotifyWindow"));
}

TEST_F(GraphHost, RefusedInterfacesTurnTheirOperationsToFalse) {
    struct Case {
        const char* name;
        bool GraphScript::*refusal;
        bool runs, stops, readsPosition, routesEvents, setsClock;
    };
    const Case cases[] = {
        {"media control", &GraphScript::refuseMediaControl, false, false, true, true, true},
        {"media position", &GraphScript::refuseMediaPosition, true, true, false, true, true},
        {"media event ex", &GraphScript::refuseMediaEventEx, true, true, true, false, true},
        {"media filter", &GraphScript::refuseMediaFilter, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphScript script;
        script.*c.refusal = true;
        script.duration = 61.0;
        ScriptedGraphRegistration fake(script);
        ObservedGraph host;
        ASSERT_TRUE(host.InitInterfaces());
        ScriptedGraph* graph = fake.graph();
        EXPECT_EQ(c.runs, host.Run());
        EXPECT_EQ(c.stops, host.Stop());
        double seconds = -1.0;
        EXPECT_EQ(c.readsPosition, host.GetDuration(&seconds));
        EXPECT_EQ(c.readsPosition ? 61.0 : -1.0, seconds);
        EXPECT_EQ(c.readsPosition, host.GetCurrentPosition(&seconds));
        EXPECT_EQ(c.readsPosition, host.SetCurrentPosition(0.0));
        EXPECT_EQ(c.routesEvents ? 1u : 0u, CountCalls(graph, "SetNotifyWindow"));
        host.SetSyncSource(nullptr);
        EXPECT_EQ(c.setsClock ? 1u : 0u, CountCalls(graph, "SetSyncSource"));
        if (c.setsClock) {
            EXPECT_EQ(nullptr, graph->lastClock());
        }
    }
}

TEST_F(GraphHost, StopBeforeInitInterfacesChangesNothing) {
    ScriptedGraphRegistration fake;
    ObservedGraph host;
    EXPECT_FALSE(host.Stop());
    EXPECT_FALSE(host.Run());
    EXPECT_TRUE(fake.graph()->calls.empty());
}

TEST_F(GraphHost, AStopTheGraphDoesNotConfirmIsFalseButEndsTheTimer) {
    RecordedHost run({.stopResult = S_FALSE});
    auto& [fake, host, rec] = run;
    ASSERT_TRUE(host.Run());
    ASSERT_EQ(1u, host.m_uTimerID);
    EXPECT_FALSE(host.Stop());
    EXPECT_EQ(0u, host.m_uTimerID);
    pump_messages_for(1300ms);
    EXPECT_EQ(0u, rec.count(GRAPHNOTIFY_POSITION));
}

TEST_F(GraphHost, ARunTheGraphRefusesStartsNoTimer) {
    RecordedHost run({.runResult = E_UNEXPECTED}, false);
    EXPECT_FALSE(run.host.Run());
    EXPECT_EQ(0u, run.host.m_uTimerID);
}

TEST_F(GraphHost, RunTwiceLeavesOneTimerThatReportsSecondsAndOneStopEndsIt) {
    RecordedHost run({.position = 12.5});
    auto& [fake, host, rec] = run;
    ASSERT_TRUE(host.Run());
    ASSERT_TRUE(host.Run());
    EXPECT_EQ(1u, host.m_uTimerID);

    pump_messages_for(2500ms);
    // One timer: two ticks in 2.5 s, not four.
    ASSERT_EQ(2u, rec.count(GRAPHNOTIFY_POSITION));
    for (const Notification& n : rec.seen) EXPECT_EQ(12.5, n.position);

    EXPECT_TRUE(host.Stop());
    EXPECT_EQ(0u, host.m_uTimerID);
    pump_messages_for(1300ms);
    EXPECT_EQ(2u, rec.count(GRAPHNOTIFY_POSITION));
}

TEST_F(GraphHost, AFailedPositionReadReportsNothingForThatTick) {
    RecordedHost run({.positionResult = E_NOTIMPL});
    auto& [fake, host, rec] = run;
    ASSERT_TRUE(host.Run());
    pump_messages_for(1300ms);
    EXPECT_TRUE(rec.seen.empty());
}

TEST_F(GraphHost, EventsBecomeNotificationsOneEventPerMessage) {
    struct Case {
        const char* name;
        LONG event;  // 0: a message with no event queued
        bool withCallback;
        std::vector<WORD> expected;
        bool stopsGraph;
    };
    const Case cases[] = {
        {"complete", EC_COMPLETE, true, {GRAPHNOTIFY_COMPLETE}, true},
        {"complete without callback", EC_COMPLETE, false, {}, false},
        {"user abort", EC_USERABORT, true, {}, false},
        {"error abort", EC_ERRORABORT, true, {GRAPHNOTIFY_ABORTED}, false},
        {"other event", EC_PAUSED, true, {}, false},
        {"no event queued", 0, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedHost run({}, c.withCallback);
        auto& [fake, host, rec] = run;
        ASSERT_TRUE(host.Run());
        ScriptedGraph* graph = fake.graph();
        if (c.event)
            graph->QueueEvent(c.event);
        else
            graph->PostNotifyWithoutEvent();
        ASSERT_TRUE(pump_messages_until([&] { return CountCalls(graph, "GetEvent") == 1; }, 900ms));

        std::vector<WORD> codes;
        for (const Notification& n : rec.seen) codes.push_back(n.code);
        EXPECT_EQ(c.expected, codes);
        EXPECT_EQ(c.event ? 1u : 0u, CountCalls(graph, "FreeEventParams"));
        EXPECT_EQ(c.stopsGraph ? 1u : 0u, CountCalls(graph, "Stop"));
        EXPECT_EQ(c.stopsGraph ? 0u : 1u, host.m_uTimerID);
        if (c.stopsGraph) {
            // Stopped before the callback was told.
            const auto& calls = graph->calls;
            size_t stopAt = std::find(calls.begin(), calls.end(), "Stop") - calls.begin();
            EXPECT_LT(stopAt, rec.seen[0].graphCallsBefore);
        }
    }
}

TEST_F(GraphHost, PositionReportsGoOnAfterAnAbortUntilStop) {
    RecordedHost run({.position = 3.0});
    auto& [fake, host, rec] = run;
    ASSERT_TRUE(host.Run());
    fake.graph()->QueueEvent(EC_ERRORABORT);
    pump_messages_for(2300ms);
    EXPECT_EQ(1u, rec.count(GRAPHNOTIFY_ABORTED));
    EXPECT_EQ(2u, rec.count(GRAPHNOTIFY_POSITION));
    EXPECT_EQ(GRAPHNOTIFY_ABORTED, rec.seen.front().code);
}

TEST_F(GraphHost, BothHandledMessagesAlsoReachTheDefaultProcedure) {
    static std::vector<UINT> reached;
    reached.clear();
    RecordedHost run;
    auto& [fake, host, rec] = run;
    host.m_pfnSuper = [](HWND hWnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        reached.push_back(msg);
        return DefWindowProcA(hWnd, msg, w, l);
    };
    fake.graph()->QueueEvent(EC_ERRORABORT);
    ASSERT_TRUE(host.Run());
    ASSERT_TRUE(pump_messages_until([&] { return rec.count(GRAPHNOTIFY_POSITION) == 1; }, 1500ms));
    host.Stop();
    EXPECT_NE(reached.end(), std::find(reached.begin(), reached.end(), host.m_uGraphNotifyMsg));
    EXPECT_NE(reached.end(), std::find(reached.begin(), reached.end(), UINT(WM_TIMER)));
    host.m_pfnSuper = nullptr;
}

TEST_F(GraphHost, EventsLeftFromTheLastRunAreNotReadByTheNext) {
    for (LONG event : {LONG(EC_COMPLETE), LONG(EC_ERRORABORT)}) {
        SCOPED_TRACE(event);
        RecordedHost run;
        auto& [fake, host, rec] = run;
        ASSERT_TRUE(host.Run());
        // The run ends with its event queued and its message posted, but nobody pumps.
        fake.graph()->QueueEvent(event);
        EXPECT_TRUE(host.ClearGraph());
        ASSERT_TRUE(host.Run());
        pump_messages_for(300ms);
        EXPECT_TRUE(rec.seen.empty());
        // The new run's own event still arrives, read by whichever message comes first.
        fake.graph()->QueueEvent(EC_COMPLETE);
        ASSERT_TRUE(pump_messages_until([&] { return rec.count(GRAPHNOTIFY_COMPLETE) == 1; }, 900ms));
        EXPECT_EQ(0u, rec.count(GRAPHNOTIFY_ABORTED));
    }
}

TEST_F(GraphHost, ACallbackThatThrowsLeavesNoMarkOfItsDispatchBehind) {
    ScriptedGraphRegistration fake;
    ObservedGraph host;
    host.SetCallback([](WORD, LPVOID, LONG_PTR) { throw std::runtime_error("client failure"); }, 0);
    host.InitInterfaces();
    ASSERT_TRUE(host.Run());
    fake.graph()->QueueEvent(EC_ERRORABORT);
    // The window procedure keeps the exception from the dispatch.
    ASSERT_TRUE(pump_messages_until([&] { return CountCalls(fake.graph(), "GetEvent") == 1; }, 900ms));
    EXPECT_EQ(nullptr, host.m_pbDestroyedDuringDispatch);
}

TEST_F(GraphHost, AHostDestroyedByItsOwnCallbackIsNotTouchedAgain) {
    for (LONG event : {LONG(EC_COMPLETE), LONG(EC_ERRORABORT), LONG(0)}) {
        SCOPED_TRACE(event);
        ScriptedGraphRegistration fake;
        Recorder rec;
        rec.hostToDestroy = std::make_unique<ObservedGraph>();
        HWND window = rec.hostToDestroy->GetSafeHwnd();
        rec.hostToDestroy->SetCallback(&Recorder::Proc, reinterpret_cast<LONG_PTR>(&rec));
        rec.hostToDestroy->InitInterfaces();
        ASSERT_TRUE(rec.hostToDestroy->Run());
        if (event) fake.graph()->QueueEvent(event);  // 0: the position timer's tick
        ASSERT_TRUE(pump_messages_until([&] { return !rec.hostToDestroy; }, 1500ms));
        EXPECT_EQ(1u, rec.seen.size());
        EXPECT_FALSE(IsWindow(window));
        // The graph was emptied and let go.
        EXPECT_EQ(1u, fake.graph()->refs());
        pump_messages_for(100ms);
    }
}

TEST_F(GraphHost, DestructionWhileRunningStopsAndEmptiesTheGraphBeforeReleasingIt) {
    ScriptedGraphRegistration fake;
    auto host = std::make_unique<ObservedGraph>();
    host->InitInterfaces();
    auto* a = new ScriptedFilter({PINDIR_OUTPUT});
    auto* b = new ScriptedFilter({PINDIR_INPUT});
    EXPECT_EQ(S_OK, host->AddFilter(a));
    EXPECT_EQ(S_OK, host->AddFilter(b));
    ASSERT_TRUE(host->Run());
    ScriptedGraph* graph = fake.graph();
    host.reset();
    EXPECT_EQ((std::vector<std::string>{"SetNotifyWindow", "Run", "Stop", "GetEvent", "RemoveFilter", "RemoveFilter"}),
              graph->calls);
    EXPECT_TRUE(graph->filters().empty());
    EXPECT_EQ(1u, graph->refs());  // only the registration's
    EXPECT_EQ(1u, a->refs());
    EXPECT_EQ(1u, b->refs());
    a->Release();
    b->Release();
}

TEST_F(GraphHost, ClearGraphEndsAtAFilterThatWillNotLeave) {
    struct Case {
        const char* name;
        HRESULT removeResult;
    };
    const Case cases[] = {{"removal fails", E_FAIL}, {"removal claims success", S_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* stubborn = new ScriptedFilter({PINDIR_INPUT});
        GraphScript script;
        script.stubbornFilter = stubborn;
        script.stubbornRemoveResult = c.removeResult;
        ScriptedGraphRegistration fake(script);
        ObservedGraph host;
        auto* other = new ScriptedFilter({PINDIR_OUTPUT});
        host.AddFilter(other);
        host.AddFilter(stubborn);
        EXPECT_FALSE(host.ClearGraph());
        EXPECT_EQ(std::vector<IBaseFilter*>{stubborn}, fake.graph()->filters());
        EXPECT_LE(CountCalls(fake.graph(), "RemoveFilter"), 3u);
        other->Release();
        stubborn->Release();
    }
}

TEST_F(GraphHost, ClearGraphRemovesNothingWhenTheGraphRefusesItsEnumeration) {
    GraphScript script;
    script.enumFiltersResult = E_OUTOFMEMORY;
    ScriptedGraphRegistration fake(script);
    ObservedGraph host;
    auto* f = new ScriptedFilter({PINDIR_OUTPUT});
    host.AddFilter(f);
    EXPECT_FALSE(host.ClearGraph());
    EXPECT_EQ(1u, fake.graph()->filters().size());
    f->Release();
}

TEST_F(GraphHost, WithoutAWindowTheHostIsInert) {
    ScriptedGraphRegistration fake;
    platform::fail_next_create_window();
    ObservedGraph host;
    EXPECT_EQ(nullptr, host.GetSafeHwnd());
    EXPECT_EQ(0, fake.created());
    EXPECT_EQ(0u, host.m_uGraphNotifyMsg);
    EXPECT_TRUE(host.InitInterfaces());
    EXPECT_FALSE(host.Run());
    EXPECT_FALSE(host.Stop());
    double seconds = -1.0;
    EXPECT_FALSE(host.GetDuration(&seconds));
    EXPECT_FALSE(host.GetCurrentPosition(&seconds));
    EXPECT_FALSE(host.SetCurrentPosition(0.0));
    EXPECT_EQ(-1.0, seconds);
    EXPECT_TRUE(host.ClearGraph());
    host.SetSyncSource(nullptr);

    auto* f = new ScriptedFilter({PINDIR_OUTPUT});
    auto* g = new ScriptedFilter({PINDIR_INPUT});
    EXPECT_EQ(E_FAIL, host.AddFilter(f));
    EXPECT_EQ(E_FAIL, host.ConnectFilters(f, g, false));
    EXPECT_EQ(E_FAIL, host.RenderOutputPins(f));
    EXPECT_EQ(E_FAIL, host.RenderOutputPins(nullptr));  // the missing graph comes first
    EXPECT_FALSE(host.DisconnectFilters(f, g));
    EXPECT_FALSE(host.InsertFilterBefore(f, g));
    // The finders need no graph.
    IPin* pin = CGraph::GetPin(f, PINDIR_OUTPUT);
    EXPECT_EQ(static_cast<IPin*>(f->pin(0)), pin);
    if (pin) pin->Release();
    f->Release();
    g->Release();
}

TEST_F(GraphHost, RenderOutputPinsStopsAtTheFirstFailure) {
    struct Case {
        const char* name;
        std::vector<PIN_DIRECTION> pins;
        HRESULT renderResult;
        HRESULT expected;
        size_t renders;
    };
    const Case cases[] = {
        {"first free output fails", {PINDIR_OUTPUT, PINDIR_OUTPUT}, VFW_E_CANNOT_RENDER, VFW_E_CANNOT_RENDER, 1},
        {"inputs passed over", {PINDIR_INPUT, PINDIR_OUTPUT, PINDIR_INPUT}, S_OK, S_FALSE, 1},
        {"a partial success goes on", {PINDIR_OUTPUT, PINDIR_OUTPUT}, VFW_S_PARTIAL_RENDER, S_FALSE, 2},
        {"no pins", {}, S_OK, S_FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphScript script;
        script.renderResult = c.renderResult;
        ScriptedGraphRegistration fake(script);
        ObservedGraph host;
        auto* f = new ScriptedFilter(c.pins);
        EXPECT_EQ(c.expected, host.RenderOutputPins(f));
        EXPECT_EQ(c.renders, CountCalls(fake.graph(), "Render"));
        EXPECT_EQ(1u, f->refs());
        f->Release();
    }
    ScriptedGraphRegistration fake;
    ObservedGraph host;
    EXPECT_EQ(E_POINTER, host.RenderOutputPins(nullptr));
}

TEST_F(GraphHost, ConnectionsCountOnlyAFullSuccess) {
    struct Case {
        const char* name;
        HRESULT connectResult;
        bool connected;
    };
    const Case cases[] = {
        {"S_OK", S_OK, true}, {"partial", VFW_S_PARTIAL_RENDER, false}, {"failure", VFW_E_CANNOT_CONNECT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphScript script;
        script.connectResult = c.connectResult;
        ScriptedGraphRegistration fake(script);
        ObservedGraph host;
        auto* up = new ScriptedFilter({PINDIR_OUTPUT});
        auto* down = new ScriptedFilter({PINDIR_INPUT});
        EXPECT_EQ(c.connected, host.ConnectPins(up->pin(0), down->pin(0)));
        EXPECT_EQ(c.connected ? S_OK : E_FAIL, host.ConnectFilters(up, down, false));
        // The direct connection hands the graph's own code back.
        EXPECT_EQ(c.connectResult, host.ConnectFilters(up, down, true));
        EXPECT_EQ(1u, up->refs());
        EXPECT_EQ(1u, down->refs());
        up->Release();
        down->Release();
    }
}

TEST_F(GraphHost, AFailedInsertionPutsTheStreamBackWhateverItsConnectionsReported) {
    struct Case {
        const char* name;
        std::deque<HRESULT> connects;  // to the inserted filter, then from it
    };
    const Case cases[] = {
        {"the first refused", {VFW_E_CANNOT_CONNECT}},
        {"the first partly made", {VFW_S_PARTIAL_RENDER}},
        {"the second refused", {S_OK, VFW_E_CANNOT_CONNECT}},
        {"the second partly made", {S_OK, VFW_S_PARTIAL_RENDER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphScript script;
        script.linksPins = true;
        ScriptedGraphRegistration fake(script);
        ObservedGraph host;
        auto* up = new ScriptedFilter({PINDIR_OUTPUT});
        auto* down = new ScriptedFilter({PINDIR_INPUT});
        auto* failing = new ScriptedFilter({PINDIR_INPUT, PINDIR_OUTPUT});
        auto* next = new ScriptedFilter({PINDIR_INPUT, PINDIR_OUTPUT});
        ASSERT_EQ(S_OK, host.ConnectFilters(up, down, false));
        fake.graph()->script().connectResults = c.connects;

        EXPECT_FALSE(host.InsertFilterBefore(failing, down));
        EXPECT_EQ(static_cast<IPin*>(down->pin(0)), up->pin(0)->peer());
        EXPECT_EQ(static_cast<IPin*>(up->pin(0)), down->pin(0)->peer());
        EXPECT_EQ(nullptr, failing->pin(0)->peer());
        EXPECT_EQ(nullptr, failing->pin(1)->peer());
        // The stream is whole again, so the next filter still goes in.
        EXPECT_TRUE(host.InsertFilterBefore(next, down));
        EXPECT_EQ(static_cast<IPin*>(next->pin(0)), up->pin(0)->peer());
        EXPECT_EQ(static_cast<IPin*>(down->pin(0)), next->pin(1)->peer());

        for (ScriptedFilter* f : {up, down, failing, next}) {
            for (size_t i = 0; i < (f == up || f == down ? 1u : 2u); ++i) fake.graph()->Disconnect(f->pin(i));
        }
        for (ScriptedFilter* f : {up, down, failing, next}) {
            EXPECT_EQ(1u, f->refs());
            f->Release();
        }
    }
}

TEST_F(GraphHost, ConnectFiltersWithoutAPinOfTheRightDirectionKeepsNoPin) {
    ScriptedGraphRegistration fake;
    ObservedGraph host;
    auto* up = new ScriptedFilter({PINDIR_INPUT, PINDIR_OUTPUT});
    auto* noInput = new ScriptedFilter({PINDIR_OUTPUT});
    EXPECT_EQ(E_FAIL, host.ConnectFilters(up, noInput, false));
    EXPECT_EQ(E_FAIL, host.ConnectFilters(noInput, noInput, true));
    EXPECT_EQ(E_FAIL, host.ConnectFilters(up, nullptr, false));
    EXPECT_EQ(1u, up->refs());
    EXPECT_EQ(1u, noInput->refs());
    // The first pin of the direction asked for, in enumeration order.
    IPin* pin = CGraph::GetPin(up, PINDIR_OUTPUT);
    EXPECT_EQ(static_cast<IPin*>(up->pin(1)), pin);
    pin->Release();
    EXPECT_EQ(nullptr, CGraph::GetPin(noInput, PINDIR_INPUT));
    EXPECT_EQ(nullptr, CGraph::GetPin(nullptr, PINDIR_INPUT));
    EXPECT_EQ(nullptr, CGraph::GetUpstreamFilter(up));  // its input is free
    up->Release();
    noInput->Release();
}

}  // namespace
