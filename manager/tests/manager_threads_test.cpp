// Managers side by side, as a batch scan runs them: one thread per file, each with its own
// apartment, manager and message loop, all on the one platform of the process. Every run must
// see its whole stream and end on its own thread; the ThreadSanitizer build watches the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "counting_acquirer.h"
#include "manager/InfogleanManager.h"
#include "message_pump.h"
#include "temp_prefix.h"
#include "wine.h"

using namespace std::chrono_literals;

namespace {

CLSID ThreadAcquirerClsid(int n) { return acquirertest::CountingClsid(n + 1); }

struct Outcome {
    std::vector<LONG> codes;
    std::thread::id notifiedOn;  // the thread of the last notification
    LONGLONG bytes = -1;
    int completes = -1;
    std::string failure;  // what went wrong before the run could end
};

void CALLBACK Record(LONG code, LPVOID, LONG_PTR user) {
    auto* outcome = reinterpret_cast<Outcome*>(user);
    outcome->codes.push_back(code);
    outcome->notifiedOn = std::this_thread::get_id();
}

// One client thread: its apartment, an acquirer class of its own, a manager selecting it on
// path, pumped to the end.
void Acquire(const std::string& path, REFCLSID clsid, Outcome* outcome) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        outcome->failure = "no apartment";
        return;
    }
    auto acquirers = std::make_unique<acquirertest::CountingAcquirerClass>(clsid, "acquirer");
    CComObject<CInfogleanManager>* object = nullptr;
    if (CComObject<CInfogleanManager>::CreateInstance(&object) != S_OK) {
        outcome->failure = "no manager";
        CoUninitialize();
        return;
    }
    IInfogleanManager* manager = object;
    manager->AddRef();
    ACQUIRERINFO info{};
    info.clsid = clsid;
    if (manager->AddAcquirers(&info, 1) != S_OK ||
        manager->SetNotifyCallback(&Record, reinterpret_cast<LONG_PTR>(outcome)) != S_OK ||
        manager->SetMediaFile(path.c_str()) != S_OK || manager->StartAcquisition() != S_OK) {
        outcome->failure = "the run did not start";
    } else if (!testsupport::pump_messages_until(
                   [&] {
                       return !outcome->codes.empty() && outcome->codes.back() != ACQNOTIFY_PROGRESS;
                   },
                   60s)) {
        outcome->failure = "the run did not end";
    }
    manager->Release();
    if (!acquirers->instances().empty()) {
        outcome->bytes = acquirers->instances().back()->bytes.load();
        outcome->completes = acquirers->instances().back()->completes.load();
    }
    acquirers.reset();
    CoUninitialize();
}

TEST(ManagerThreads, EightManagersOnEightThreadsEachSeeTheirWholeStream) {
    testsupport::TempDir dir("manager-threads");
    constexpr double kSeconds = 2.0;
    const char* const names[] = {"a.wav", "b.flac", "c.mp3", "d.ogg", "e.wma", "f.wav", "g.flac", "h.mp3"};
    constexpr int kThreads = sizeof names / sizeof names[0];
    std::vector<std::string> paths;
    for (const char* name : names) paths.push_back(acquirertest::MakeMediaFile(dir.path(), name, kSeconds));
    // Under Wine the first graphs of a process that render side by side now and then fail (a run
    // refused as unsupported) or never end: the one-time set-up of its media libraries does not
    // guard itself against other threads. Each format run once on this thread first, the eight
    // runs side by side are about the managers.
    if (testsupport::running_on_wine()) {
        for (const char* name : {"warm.wav", "warm.flac", "warm.mp3", "warm.ogg", "warm.wma"}) {
            Outcome warm;
            Acquire(acquirertest::MakeMediaFile(dir.path(), name, 0.3), ThreadAcquirerClsid(0), &warm);
            ASSERT_EQ("", warm.failure) << name;
        }
    }

    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread::id> ids(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ids[size_t(i)] = std::this_thread::get_id();
            Acquire(paths[size_t(i)], ThreadAcquirerClsid(i), &outcomes[size_t(i)]);
        });
    }
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) {
        const Outcome& o = outcomes[size_t(i)];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ("", o.failure);
        ASSERT_FALSE(o.codes.empty());
        EXPECT_EQ(ACQNOTIFY_COMPLETE, o.codes.back());
        EXPECT_EQ(ids[size_t(i)], o.notifiedOn);
        EXPECT_EQ(1, o.completes);
        const std::string name = names[i];
        const LONGLONG exact = LONGLONG(kSeconds * 44100) * 4;
        if (name.ends_with(".wav") || name.ends_with(".flac"))
            EXPECT_EQ(exact, o.bytes);
        else
            EXPECT_NEAR(double(exact), double(o.bytes), exact * 0.05);  // lossy codecs' padding
    }
}

}  // namespace
