// The manager on the real platform: files made by ffmpeg, the platform's graph, sources and
// decoders, and counting acquirers built here. The test thread pumps messages as a client must.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "counting_acquirer.h"
#include "manager/InfogleanManager.h"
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

CLSID RealAcquirerClsid(int n) { return acquirertest::CountingClsid(n); }

ACQUIRERINFO Descriptor(int n) {
    ACQUIRERINFO info{};
    info.clsid = RealAcquirerClsid(n);
    return info;
}

struct Client {
    std::vector<LONG> codes;
    std::vector<LONG> percents;
    std::vector<std::string>* order = nullptr;  // shared with the acquirers' completions
    IInfogleanManager* releaseOn = nullptr;     // released inside the first notification of this code
    LONG releaseCode = 0;
    static void CALLBACK Proc(LONG code, LPVOID param, LONG_PTR user) {
        auto* self = reinterpret_cast<Client*>(user);
        self->codes.push_back(code);
        if (self->releaseOn && code == self->releaseCode) {
            IInfogleanManager* manager = self->releaseOn;
            self->releaseOn = nullptr;
            manager->Release();
        }
        if (code == ACQNOTIFY_PROGRESS) self->percents.push_back(*static_cast<const LONG*>(param));
        // Progress comes whenever a run lasts a second (the WM ASF Reader paces in real time on
        // some platforms); the order is about the ends.
        if (self->order && code != ACQNOTIFY_PROGRESS) self->order->push_back("client " + std::to_string(code));
    }
    size_t count(LONG code) const { return std::count(codes.begin(), codes.end(), code); }
};

class RealRun : public testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = std::make_unique<testsupport::TempDir>("manager-media"); }
    static void TearDownTestSuite() { s_dir.reset(); }
    static std::string Media(const std::string& name, double seconds) {
        return acquirertest::MakeMediaFile(s_dir->path(), name, seconds);
    }
    // An acquirer that sleeps over each sample, so that a run lasts long enough to act on.
    static CountingSettings Slowed(DWORD msPerSample) {
        CountingSettings slow;
        slow.sleepMsPerSample = msPerSample;
        return slow;
    }
    void SetUp() override {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_NO_FATAL_FAILURE(SetUpManager());
    }
    void SetUpManager() {
        CComObject<CInfogleanManager>* object = nullptr;
        ASSERT_EQ(S_OK, CComObject<CInfogleanManager>::CreateInstance(&object));
        object->AddRef();
        manager = object;
        client.order = &order;
        ASSERT_EQ(S_OK, manager->SetNotifyCallback(&Client::Proc, reinterpret_cast<LONG_PTR>(&client)));
    }
    void TearDown() override {
        if (manager) manager->Release();
        classes.clear();
        CoUninitialize();
    }
    CountingAcquirerClass& Install(int n, const CountingSettings& settings = {}) {
        classes.push_back(std::make_unique<CountingAcquirerClass>(RealAcquirerClsid(n), "acquirer " + std::to_string(n),
                                                                  settings, &order));
        return *classes.back();
    }
    void Select(std::initializer_list<int> ids) {
        std::vector<ACQUIRERINFO> entries;
        for (int id : ids) entries.push_back(Descriptor(id));
        ASSERT_EQ(S_OK, manager->AddAcquirers(entries.data(), ULONG(entries.size())));
    }
    // Sets the media file and starts the run on it.
    void StartOn(const std::string& path) {
        ASSERT_EQ(S_OK, manager->SetMediaFile(path.c_str()));
        ASSERT_EQ(S_OK, manager->StartAcquisition());
    }
    bool RunToCompletion(std::chrono::milliseconds timeout = 20s) {
        return pump_messages_until([&] { return client.count(ACQNOTIFY_COMPLETE) == 1; }, timeout);
    }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    IInfogleanManager* manager = nullptr;
    Client client;
    std::vector<std::string> order;
    std::vector<std::unique_ptr<CountingAcquirerClass>> classes;
};
std::unique_ptr<testsupport::TempDir> RealRun::s_dir;

TEST_F(RealRun, EveryAcquirerSeesTheWholeDecodedStreamOfEachFormat) {
    const struct {
        const char* file;
        double tolerance;  // of the decoded length against the signal's, for the lossy codecs' padding
    } formats[] = {{"tone.wav", 0.0}, {"tone.flac", 0.0}, {"TONE.MP3", 0.02}, {"tone.ogg", 0.01}, {"tone.wma", 0.05}};
    constexpr double kSeconds = 2.5;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.file);
        std::string path = Media(f.file, kSeconds);
        order.clear();
        client.codes.clear();
        classes.clear();
        CountingAcquirerClass& a = Install(1);
        CountingAcquirerClass& b = Install(2);
        CountingAcquirerClass& c = Install(3);
        Select({1, 2, 3});
        ASSERT_NO_FATAL_FAILURE(StartOn(path));
        ASSERT_TRUE(RunToCompletion());

        CountingAcquirer* first = a.instances().at(0);
        DWORD bytesPerSecond = first->bytesPerSecond();
        ASSERT_GT(bytesPerSecond, 0u);
        double seconds = double(first->bytes.load()) / bytesPerSecond;
        if (f.tolerance == 0.0)
            EXPECT_EQ(LONGLONG(kSeconds * 44100) * 4, first->bytes.load());
        else
            EXPECT_NEAR(kSeconds, seconds, kSeconds * f.tolerance);
        for (CountingAcquirerClass* cls : {&b, &c}) EXPECT_EQ(first->bytes.load(), cls->instances().at(0)->bytes.load());
        // Every acquirer, in selection order, before the client.
        EXPECT_EQ((std::vector<std::string>{"acquirer 1", "acquirer 2", "acquirer 3", "client 1"}), order);
        // Wine's Async File Reader feeds the waiting Null Renderer the raw WAV file (see
        // RealGraph.TheAsyncReaderRefusesARendererThatNeverAsksForItsReader): the graph knows no
        // duration until the first acquirer has gone in.
        const bool rawToRenderer = testsupport::running_on_wine() && path.ends_with(".wav");
        EXPECT_EQ((std::vector<std::string>{"file " + path, rawToRenderer ? "duration 0" : "duration 2"}),
                  first->parameters);
        for (CountingAcquirerClass* cls : {&b, &c})
            EXPECT_EQ((std::vector<std::string>{"file " + path, "duration 2"}), cls->instances().at(0)->parameters);
        // A new selection for the next file: these were selected already.
        ACQUIRERINFO all[] = {Descriptor(1), Descriptor(2), Descriptor(3)};
        ASSERT_EQ(S_OK, manager->RemoveAcquirers(all, 3));
    }
}

TEST_F(RealRun, ProgressArrivesOnceASecondWhileTheRunLasts) {
    CountingAcquirerClass& a = Install(1, Slowed(40));
    Select({1});
    std::string path = Media("long.flac", 6.0);
    ASSERT_EQ(S_OK, manager->SetMediaFile(path.c_str()));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, manager->StartAcquisition());
    ASSERT_TRUE(RunToCompletion(30s));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(elapsed, 2.0);
    size_t reports = client.count(ACQNOTIFY_PROGRESS);
    EXPECT_GE(reports, size_t(elapsed) - 1);
    EXPECT_LE(reports, size_t(elapsed) + 1);
    for (size_t i = 0; i < client.percents.size(); ++i) {
        EXPECT_GE(client.percents[i], 0);
        EXPECT_LE(client.percents[i], 100);
        if (i) {
            EXPECT_GE(client.percents[i], client.percents[i - 1]);
        }
    }
    EXPECT_EQ(ACQNOTIFY_COMPLETE, client.codes.back());
    EXPECT_EQ(1, a.instances()[0]->completes.load());
}

TEST_F(RealRun, StartingAgainDuringARunBeginsAFreshOne) {
    CountingAcquirerClass& a = Install(1, Slowed(20));
    Select({1});
    ASSERT_NO_FATAL_FAILURE(StartOn(Media("again.wav", 2.0)));
    pump_messages_for(300ms);
    ASSERT_EQ(S_OK, manager->StartAcquisition());
    ASSERT_TRUE(RunToCompletion());
    ASSERT_EQ(2u, a.instances().size());
    // The first was released and stopped before it was done; only the second was told of the end.
    EXPECT_LT(a.instances()[0]->bytes.load(), 88200LL * 4);
    EXPECT_EQ(0, a.instances()[0]->completes.load());
    EXPECT_EQ(88200LL * 4, a.instances()[1]->bytes.load());
    EXPECT_EQ(1, a.instances()[1]->completes.load());
    EXPECT_EQ(1u, client.count(ACQNOTIFY_COMPLETE));
}

TEST_F(RealRun, AStartAfterAnUnpumpedEndSeesOnlyItsOwnEnd) {
    CountingAcquirerClass& a = Install(1, Slowed(20));
    Select({1});
    ASSERT_NO_FATAL_FAILURE(StartOn(Media("short.wav", 0.2)));
    // The client does not pump: the first run's end waits in the queue with its message. (Other
    // events of the graph may come before it: the whole stream seen says the end is near.)
    MSG msg;
    UINT eventMessage = RegisterWindowMessageA("WM_DS_EVENT_NOTIFICATION");
    const LONGLONG whole = LONGLONG(0.2 * 44100) * 4;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((a.instances().at(0)->bytes.load() < whole ||
            !PeekMessageA(&msg, nullptr, eventMessage, eventMessage, PM_NOREMOVE)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(whole, a.instances().at(0)->bytes.load());

    ASSERT_NO_FATAL_FAILURE(StartOn(Media("again.flac", 1.0)));
    ASSERT_TRUE(RunToCompletion());
    ASSERT_EQ(2u, a.instances().size());
    EXPECT_EQ(0, a.instances()[0]->completes.load());
    // Told of its end only once it saw the whole stream.
    EXPECT_EQ(44100LL * 4, a.instances()[1]->bytes.load());
    EXPECT_EQ(1, a.instances()[1]->completes.load());
    pump_messages_for(300ms);
    EXPECT_EQ(1u, client.count(ACQNOTIFY_COMPLETE));
}

TEST_F(RealRun, ReleasingDuringARunStopsItWithoutANotification) {
    CountingAcquirerClass& a = Install(1, Slowed(20));
    Select({1});
    ASSERT_NO_FATAL_FAILURE(StartOn(Media("release.wav", 2.0)));
    pump_messages_for(200ms);
    manager->Release();
    manager = nullptr;
    CountingAcquirer* acquirer = a.instances()[0];
    EXPECT_TRUE(acquirer->IsStopped());
    LONGLONG seen = acquirer->bytes.load();
    pump_messages_for(1200ms);
    EXPECT_EQ(seen, acquirer->bytes.load());
    EXPECT_LT(seen, 88200LL * 4);
    EXPECT_TRUE(client.codes.empty());
    EXPECT_EQ(0, acquirer->completes.load());
}

TEST_F(RealRun, StopAcquisitionEndsTheRunAndKeepsTheAcquirersUntold) {
    CountingAcquirerClass& a = Install(1, Slowed(20));
    Select({1});
    ASSERT_NO_FATAL_FAILURE(StartOn(Media("stop.wav", 2.0)));
    pump_messages_for(200ms);
    EXPECT_EQ(S_OK, manager->StopAcquisition());
    pump_messages_for(1200ms);
    EXPECT_TRUE(client.codes.empty());
    EXPECT_EQ(0, a.instances()[0]->completes.load());
}

TEST_F(RealRun, AClientMayReleaseTheManagerInsideANotification) {
    // The run that is released at its first progress report lasts well over a second.
    const struct {
        LONG code;
        const char* file;
        double seconds;
        DWORD msPerSample;
    } cases[] = {{ACQNOTIFY_COMPLETE, "inside-end.wav", 0.5, 0}, {ACQNOTIFY_PROGRESS, "inside-progress.flac", 3.0, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        classes.clear();
        client.codes.clear();
        CountingAcquirerClass& a = Install(1, Slowed(c.msPerSample));
        if (!manager) {
            ASSERT_NO_FATAL_FAILURE(SetUpManager());
        }
        Select({1});
        ASSERT_NO_FATAL_FAILURE(StartOn(Media(c.file, c.seconds)));
        client.releaseOn = manager;
        client.releaseCode = c.code;
        manager = nullptr;
        bool released = pump_messages_until([&] { return client.releaseOn == nullptr; }, 20s);
        if (!released) std::swap(manager, client.releaseOn);  // for TearDown
        ASSERT_TRUE(released);
        CountingAcquirer* acquirer = a.instances().at(0);
        // Gone with its graph: stopped and out of it, told of the end only when the end came first.
        EXPECT_TRUE(acquirer->IsStopped());
        EXPECT_EQ(nullptr, acquirer->GetFilterGraph());
        EXPECT_EQ(c.code == ACQNOTIFY_COMPLETE ? 1 : 0, acquirer->completes.load());
        LONGLONG seen = acquirer->bytes.load();
        size_t notes = client.codes.size();
        pump_messages_for(600ms);
        EXPECT_EQ(seen, acquirer->bytes.load());
        EXPECT_EQ(notes, client.codes.size());
    }
}

TEST_F(RealRun, RealFilesUnderARefusedExtensionAreUnsupportedWithNoAcquirerMade) {
    // An ASF file a WMA reader could play, and a WAV file: the extension alone decides.
    const struct {
        const char* made;
        const char* refused;
    } cases[] = {{"asf-content.wma", "clip.asf"}, {"avi-content.wav", "clip.AVI"}};
    CountingAcquirerClass& a = Install(1);
    Select({1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        client.codes.clear();
        std::string path = s_dir->file(c.refused);
        ASSERT_EQ(0, std::rename(Media(c.made, 0.5).c_str(), path.c_str()));
        ASSERT_EQ(S_OK, manager->SetMediaFile(path.c_str()));
        EXPECT_EQ(E_FAIL, manager->StartAcquisition());
        EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_UNSUPPORTED}, client.codes);
    }
    EXPECT_TRUE(a.instances().empty());
}

TEST_F(RealRun, AFileThatIsNoMediaIsUnsupported) {
    Install(1);
    Select({1});
    std::string path = s_dir->file("notes.txt");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("not a media file\n", f);
    fclose(f);
    ASSERT_EQ(S_OK, manager->SetMediaFile(path.c_str()));
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_UNSUPPORTED}, client.codes);
}

}  // namespace
