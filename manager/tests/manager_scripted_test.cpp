// The manager against scripted classes: set-up methods, source choice, acquirer parameters and
// insertion, the notifications and the release from inside one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "manager_fixture.h"
#include "message_pump.h"

using namespace std::chrono_literals;
using testsupport::pump_messages_until;

namespace managertest {
namespace {

size_t CountCalls(const graphtest::ScriptedGraph* graph, const std::string& name) {
    return std::count(graph->calls.begin(), graph->calls.end(), name);
}

using ManagerSetup = ManagerTest;
using ManagerAssembly = ManagerTest;
using ManagerRelay = ManagerTest;

TEST_F(ManagerSetup, RefusesMissingArgumentsAndKeepsWhatWasSet) {
    MakeManager();
    ACQUIRERINFO a = Descriptor(1);
    EXPECT_EQ(E_INVALIDARG, manager->SetMediaFile(nullptr));
    EXPECT_EQ(E_INVALIDARG, manager->AddAcquirers(nullptr, 1));
    EXPECT_EQ(E_INVALIDARG, manager->AddAcquirers(&a, 0));
    EXPECT_EQ(E_INVALIDARG, manager->RemoveAcquirers(nullptr, 1));
    EXPECT_EQ(E_INVALIDARG, manager->RemoveAcquirers(&a, 0));
    EXPECT_EQ(S_OK, manager->RemoveAcquirers(&a, 1));  // before any selection
    EXPECT_EQ(E_INVALIDARG, manager->SetNotifyCallback(nullptr, 0));
    EXPECT_EQ(S_FALSE, manager->StopAcquisition());

    // Neither a file nor a selection: nothing happens at all.
    EXPECT_EQ(S_OK, manager->SetNotifyCallback(&ClientLog::Proc, user()));
    EXPECT_EQ(E_INVALIDARG, manager->SetNotifyCallback(nullptr, 0));
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_EQ(S_OK, manager->SetMediaFile("x.wav"));
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_TRUE(graphs->graph()->calls.empty());
    EXPECT_EQ(0, reader->created());

    // The callback kept is the first one: a refused extension reaches it.
    EXPECT_EQ(S_OK, manager->AddAcquirers(&a, 1));
    EXPECT_EQ(S_OK, manager->SetMediaFile("x.avi"));
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_UNSUPPORTED}, client.codes());
}

TEST_F(ManagerSetup, SelectionsAddOnlyNewAcquirersAfterTheFirstAndRemoveEveryCopy) {
    struct Step {
        enum { Add, Remove } op;
        std::vector<int> ids;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> completes;  // acquirers told at the end, in order
    };
    const Case cases[] = {
        {"a first call keeps duplicates", {{Step::Add, {1, 1}}}, {"A complete", "A complete"}},
        {"later calls add only new ones", {{Step::Add, {1}}, {Step::Add, {2, 1, 2, 3}}},
         {"A complete", "B complete", "C complete"}},
        {"removal takes every copy", {{Step::Add, {1, 2, 1}}, {Step::Remove, {1}}}, {"B complete"}},
        {"removed ones may come back", {{Step::Add, {1, 2}}, {Step::Remove, {1, 9}}, {Step::Add, {1}}},
         {"B complete", "A complete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        InstallAcquirer(1, {"A"});
        InstallAcquirer(2, {"B"});
        InstallAcquirer(3, {"C"});
        MakeManager();
        for (const Step& s : c.steps) {
            std::vector<ACQUIRERINFO> entries;
            for (int id : s.ids) entries.push_back(Descriptor(id));
            HRESULT hr = s.op == Step::Add ? manager->AddAcquirers(entries.data(), ULONG(entries.size()))
                                           : manager->RemoveAcquirers(entries.data(), ULONG(entries.size()));
            EXPECT_EQ(S_OK, hr);
        }
        ASSERT_EQ(S_OK, manager->SetMediaFile("song.ogg"));
        ASSERT_EQ(S_OK, manager->SetNotifyCallback(&ClientLog::Proc, user()));
        ASSERT_EQ(S_OK, manager->StartAcquisition());
        journal.clear();
        ASSERT_TRUE(RunToCompletion());
        std::vector<std::string> expected = c.completes;
        expected.push_back("client 1");
        EXPECT_EQ(expected, journal);
    }
}

TEST_F(ManagerSetup, AnEmptiedSelectionStillAssemblesTheSourceAndRendererThenIsUnsupported) {
    InstallAcquirer(1, {"A"});
    MakeManager();
    ACQUIRERINFO a = Descriptor(1);
    manager->AddAcquirers(&a, 1);
    manager->RemoveAcquirers(&a, 1);
    manager->SetMediaFile("song.flac");
    manager->SetNotifyCallback(&ClientLog::Proc, user());
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_UNSUPPORTED}, client.codes());
    EXPECT_EQ(2u, graphs->graph()->filters().size());  // the source and the null renderer
    EXPECT_EQ(0, acquirers[0]->created());
}

TEST_F(ManagerAssembly, RefusedExtensionsAreUnsupportedBeforeAnyFilterIsMade) {
    const char* refused[] = {"dat", "mpv", "mpe", "mpeg", "mpg", "wmv", "asf", "avi", "mov", "qt", "mid", "rmi"};
    InstallAcquirer(1, {"A"});
    MakeManager();
    ACQUIRERINFO a = Descriptor(1);
    manager->AddAcquirers(&a, 1);
    manager->SetNotifyCallback(&ClientLog::Proc, user());
    for (const char* ext : refused) {
        for (bool upper : {false, true}) {
            std::string path = std::string("/media/clip.") + ext;
            if (upper) std::transform(path.begin(), path.end(), path.begin(), ::toupper);
            SCOPED_TRACE(path);
            client.notes.clear();
            ASSERT_EQ(S_OK, manager->SetMediaFile(path.c_str()));
            EXPECT_EQ(E_FAIL, manager->StartAcquisition());
            EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_UNSUPPORTED}, client.codes());
            EXPECT_TRUE(graphs->graph()->filters().empty());
        }
    }
    EXPECT_EQ(0, reader->created());
    EXPECT_EQ(0, acquirers[0]->created());
}

TEST_F(ManagerAssembly, TheSourceFollowsTheExtension) {
    struct Case {
        const char* name;
        const char* path;
        std::optional<HRESULT> mp3Load, asfLoad;
        HRESULT readerLoad;
        HRESULT expected;
        std::vector<std::string> sourceCalls;  // what the sources were told, in order
    };
    const HRESULT kAsfFailure = HRESULT(0xC00D0BC1);
    const Case cases[] = {
        {"mp3 source", "/m/a.mp3", S_OK, {}, S_OK, S_OK,
         {"mp3 source option 0", "mp3 load option 1", "mp3 Load /m/a.mp3"}},
        {"upper-case MP3", "/m/A.MP3", S_OK, {}, S_OK, S_OK,
         {"mp3 source option 0", "mp3 load option 1", "mp3 Load /m/A.MP3"}},
        {"mp3 source missing", "/m/a.mp3", {}, {}, S_OK, S_OK, {"reader load option 1", "reader Load /m/a.mp3"}},
        {"mp3 source fails to load", "/m/a.mp3", S_FALSE, {}, S_OK, S_OK,
         {"mp3 source option 0", "mp3 load option 1", "mp3 Load /m/a.mp3", "reader load option 1",
          "reader Load /m/a.mp3"}},
        {"asf reader", "/m/a.wma", {}, S_OK, S_OK, S_OK, {"asf load option 1", "asf Load /m/a.wma"}},
        {"asf reader's own failure", "/m/a.wma", {}, kAsfFailure, S_OK, kAsfFailure,
         {"asf load option 1", "asf Load /m/a.wma"}},
        {"asf reader missing", "/m/a.wma", {}, {}, S_OK, S_OK, {"reader load option 1", "reader Load /m/a.wma"}},
        {"wav takes a partial load", "/m/a.wav", {}, {}, S_FALSE, S_OK, {"reader load option 1", "reader Load /m/a.wav"}},
        {"wav load failure", "/m/a.wav", {}, {}, E_ACCESSDENIED, E_ACCESSDENIED,
         {"reader load option 1", "reader Load /m/a.wav"}},
        {"default reader needs S_OK", "/m/a.ogg", {}, {}, S_FALSE, E_FAIL, {"reader load option 1", "reader Load /m/a.ogg"}},
        {"mpeg2 is not refused", "/m/a.mpeg2", {}, {}, S_OK, S_OK, {"reader load option 1", "reader Load /m/a.mpeg2"}},
        {"no extension", "/m/noext", {}, {}, S_OK, S_OK, {"reader load option 1", "reader Load /m/noext"}},
        {"dot in a folder", "/m.avi/clip", {}, {}, S_OK, S_OK, {"reader load option 1", "reader Load /m.avi/clip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        mp3Load = c.mp3Load;
        asfLoad = c.asfLoad;
        readerLoad = c.readerLoad;
        MakeManagerSelectingA(c.path);
        client.journal = nullptr;
        EXPECT_EQ(c.expected, manager->StartAcquisition());
        EXPECT_EQ(c.sourceCalls, journal);
        EXPECT_TRUE(client.notes.empty());  // no load failure is told to the client
    }
}

TEST_F(ManagerAssembly, MissingReaderOrRendererEndsWithoutNotification) {
    struct Case {
        const char* name;
        bool readerMissing, rendererMissing;
        int readerAttempts;
    };
    const Case cases[] = {{"no default reader", true, false, 3}, {"no null renderer", false, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        readerMissing = c.readerMissing;
        rendererMissing = c.rendererMissing;
        MakeManagerSelectingA("/m/a.flac");
        EXPECT_EQ(E_FAIL, manager->StartAcquisition());
        EXPECT_EQ(c.readerAttempts, reader->created());
        EXPECT_TRUE(client.notes.empty());
        EXPECT_EQ(0, acquirers[0]->created());
    }
}

TEST_F(ManagerAssembly, ARenderingFailureIsUnsupported) {
    graphScript.renderResult = VFW_E_CANNOT_RENDER;
    MakeManagerSelectingA("/m/a.flac");
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_UNSUPPORTED}, client.codes());
    EXPECT_EQ(0, acquirers[0]->created());
}

TEST_F(ManagerAssembly, AcquirersGetWhatTheyAskForFileNameFirst) {
    graphScript.duration = 59.9;
    InstallAcquirer(1, {"none", 0});
    InstallAcquirer(2, {"name", ACQREQ_FILENAME});
    InstallAcquirer(3, {"length", ACQREQ_DURATION});
    InstallAcquirer(4, {"both", ACQREQ_FILENAME | ACQREQ_DURATION | 0x80});
    MakeManager();
    // Bytes of the active ANSI code page, whichever it is: under code page 1252 these UTF-8 bytes
    // read as other characters, which come back as the same bytes.
    Select({1, 2, 3, 4}, "/música/día.flac");
    EXPECT_EQ(S_OK, manager->StartAcquisition());
    EXPECT_EQ((Journal{"reader load option 1", "reader Load /música/día.flac", "name file /música/día.flac",
                       "length duration 59", "both file /música/día.flac", "both duration 59"}),
              journal);
    // The start rewinds, removes the clock and runs, in that order.
    const auto& calls = graphs->graph()->calls;
    auto rewind = std::find(calls.begin(), calls.end(), "put_CurrentPosition");
    ASSERT_NE(calls.end(), rewind);
    EXPECT_EQ("SetSyncSource", *(rewind + 1));
    EXPECT_EQ("Run", *(rewind + 2));
    EXPECT_EQ(nullptr, graphs->graph()->lastClock());
    EXPECT_TRUE(client.notes.empty());
}

TEST_F(ManagerAssembly, AcquirersThatCannotGoInAreSkippedAndTheRestChainInOrder) {
    struct Case {
        const char* name;
        AcquirerScript second;
    };
    const Case cases[] = {
        {"no filter", {"B", 0, false, true}},
        {"no input pin", {"B", 0, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        InstallAcquirer(1, {"A"});
        InstallAcquirer(2, c.second);
        InstallAcquirer(3, {"C"});
        MakeManager();
        Select({1, 2, 3, 4}, "/m/a.ogg");  // 4: not installed
        ASSERT_EQ(S_OK, manager->StartAcquisition());
        journal.clear();
        ASSERT_TRUE(RunToCompletion());
        EXPECT_EQ((Journal{"A complete", "C complete", "client 1"}), journal);
    }
}

TEST_F(ManagerAssembly, NoAcquirerAttachedIsUnsupported) {
    InstallAcquirer(1, {"A", 0, false, true});
    MakeManager();
    Select({1, 5}, "/m/a.ogg");
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_UNSUPPORTED}, client.codes());
    EXPECT_EQ(0u, CountCalls(graphs->graph(), "Run"));
}

TEST_F(ManagerRelay, ProgressIsTruncatedPercentOfTheDuration) {
    struct Case {
        double duration, position;
        LONG percent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {61.0, 30.5, 50}, {60.0, 59.99, 99}, {60.0, 90.0, 150}, {10.0, -1.0, -10},
        {0.0, 5.0, 0},    {nan, 5.0, 0},     {inf, 5.0, 0},     {-3.0, 5.0, 0},
        {1e-300, 1e10, INT32_MAX}, {1e-300, -1e10, INT32_MIN}, {10.0, nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.duration);
        StartOver();
        graphScript.duration = c.duration;
        ASSERT_EQ(S_OK, StartWithA());
        double position = c.position;
        CInfogleanManager::GraphNotifyRelay(GRAPHNOTIFY_POSITION, &position,
                                            reinterpret_cast<LONG_PTR>(static_cast<CInfogleanManager*>(manager)));
        ASSERT_EQ(1u, client.notes.size());
        EXPECT_EQ(ACQNOTIFY_PROGRESS, client.notes[0].code);
        EXPECT_EQ(c.percent, client.notes[0].percent);
    }
}

TEST_F(ManagerRelay, ProgressArrivesEverySecondAndGoesOnAfterAnError) {
    graphScript.duration = 8.0;
    ASSERT_EQ(S_OK, StartWithA());
    graphs->graph()->script().position = 2.0;  // the start rewound it to 0
    graphs->graph()->QueueEvent(EC_ERRORABORT);
    ASSERT_TRUE(pump_messages_until([&] { return client.count(ACQNOTIFY_PROGRESS) == 2; }, 2500ms));
    EXPECT_EQ((std::vector<LONG>{ACQNOTIFY_ERROR, ACQNOTIFY_PROGRESS, ACQNOTIFY_PROGRESS}), client.codes());
    EXPECT_EQ(25, client.notes[1].percent);
    EXPECT_EQ(S_OK, manager->StopAcquisition());
    // The acquirers were not told of the error.
    EXPECT_EQ((Journal{"client 2", "client 3", "client 3"}), journal);
}

TEST_F(ManagerRelay, WithoutACallbackNoAcquirerIsToldOfTheEnd) {
    ASSERT_EQ(S_OK, StartWithA("/m/a.ogg", false));
    graphs->graph()->QueueEvent(EC_COMPLETE);
    ASSERT_TRUE(pump_messages_until([&] { return CountCalls(graphs->graph(), "GetEvent") == 1; }, 1s));
    EXPECT_TRUE(journal.empty());
}

TEST_F(ManagerRelay, ACallbackReplacedDuringARunGetsTheNextNotification) {
    ASSERT_EQ(S_OK, StartWithA());
    ClientLog second;
    ASSERT_EQ(S_OK, manager->SetNotifyCallback(&ClientLog::Proc, reinterpret_cast<LONG_PTR>(&second)));
    graphs->graph()->QueueEvent(EC_COMPLETE);
    ASSERT_TRUE(pump_messages_until([&] { return second.count(ACQNOTIFY_COMPLETE) == 1; }, 2s));
    EXPECT_TRUE(client.notes.empty());
}

TEST_F(ManagerRelay, AStartFromInsideAnAcquirersCompletionLeavesTheRestOfTheRunTold) {
    // Each instance numbered, so that an acquirer of this run and one of the next tell apart.
    int made = 0;
    bool restarted = false;
    AcquirerScript first{"A"};
    first.onComplete = [&] {
        if (restarted) return;
        restarted = true;
        EXPECT_EQ(S_OK, manager->StartAcquisition());
    };
    for (auto [n, script] : {std::pair{1, first}, std::pair{2, AcquirerScript{"B"}}}) {
        acquirers.push_back(std::make_unique<testsupport::ClassRegistration>(
            TestAcquirerClsid(n), [this, &made, script = script]() -> IUnknown* {
                AcquirerScript numbered = script;
                numbered.name += std::to_string(++made);
                return static_cast<IInfogleaner*>(new ScriptedAcquirer(numbered, &journal));
            }));
    }
    MakeManager();
    Select({1, 2}, "/m/a.ogg");
    ASSERT_EQ(S_OK, manager->StartAcquisition());
    journal.clear();
    ASSERT_TRUE(RunToCompletion());
    EXPECT_EQ((Journal{"A1 complete", "reader load option 1", "reader Load /m/a.ogg", "B2 complete", "client 1"}),
              journal);

    // The run started from inside goes on with its own acquirers.
    journal.clear();
    graphs->graph()->QueueEvent(EC_COMPLETE);
    ASSERT_TRUE(pump_messages_until([&] { return client.count(ACQNOTIFY_COMPLETE) == 2; }, 2s));
    EXPECT_EQ((Journal{"A3 complete", "B4 complete", "client 1"}), journal);
}

TEST_F(ManagerRelay, AClientMayReleaseTheManagerInsideANotification) {
    for (LONG event : {LONG(EC_COMPLETE), LONG(EC_ERRORABORT), LONG(0)}) {
        SCOPED_TRACE(event);
        StartOver();
        ASSERT_EQ(S_OK, StartWithA());
        client.releaseOnFirst = manager;
        manager = nullptr;
        if (event) graphs->graph()->QueueEvent(event);  // 0: the first progress tick
        ASSERT_TRUE(pump_messages_until([&] { return !client.notes.empty(); }, 2s));
        EXPECT_EQ(0, _Module.GetLockCount());  // the manager is gone
        EXPECT_EQ(1u, graphs->graph()->refs());
        EXPECT_TRUE(graphs->graph()->filters().empty());
    }
}

TEST_F(ManagerRelay, ReleasingDuringARunStopsTheGraphWithoutANotification) {
    ASSERT_EQ(S_OK, StartWithA());
    size_t stopsBefore = CountCalls(graphs->graph(), "Stop");
    manager->Release();
    manager = nullptr;
    EXPECT_EQ(stopsBefore + 1, CountCalls(graphs->graph(), "Stop"));
    EXPECT_TRUE(graphs->graph()->filters().empty());
    testsupport::pump_messages_for(1200ms);
    EXPECT_TRUE(client.notes.empty());
    EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace managertest
