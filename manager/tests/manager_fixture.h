// A manager in an apartment, with the scripted graph and scripted sources, null renderer and
// acquirers in place of the real classes, and a client callback that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class_registration.h"
#include "manager/InfogleanManager.h"
#include "scripted_components.h"
#include "scripted_graph.h"

namespace managertest {

// {7E57A001-0000-4000-8000-00000000000n}
inline CLSID TestAcquirerClsid(int n) {
    return CLSID{0x7E57A001, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(n)}};
}

inline ACQUIRERINFO Descriptor(int n, const char* name = "") {
    ACQUIRERINFO info{};
    info.clsid = TestAcquirerClsid(n);
    snprintf(info.szName, sizeof info.szName, "%s", name);
    return info;
}

struct ClientLog {
    struct Note {
        LONG code;
        LONG percent;  // for ACQNOTIFY_PROGRESS
    };
    std::vector<Note> notes;
    Journal* journal = nullptr;          // where the client's notifications also go, in order
    IInfogleanManager* releaseOnFirst = nullptr;  // released inside the first notification

    static void CALLBACK Proc(LONG code, LPVOID param, LONG_PTR user);
    std::vector<LONG> codes() const;
    size_t count(LONG code) const;
};

class ManagerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the scripted classes in place (after the test has set the scripts) and makes the manager.
    void MakeManager();
    // Registers an acquirer class under TestAcquirerClsid(n).
    void InstallAcquirer(int n, const AcquirerScript& script);
    // Takes everything down and brings the apartment up again, for the next case of a table:
    // the journal and the client's notes start empty, the scripts stay as the test set them.
    void StartOver();
    // Adds the acquirers numbered in ids to the selection, sets the client's callback (unless
    // withCallback is false) and sets the media file, each as a client would, unchecked.
    void Select(std::initializer_list<int> ids, const char* path, bool withCallback = true);
    // The usual run: acquirer "A" installed as 1, the manager made, A selected on path.
    void MakeManagerSelectingA(const char* path, bool withCallback = true);
    // That run started, with the journal cleared so that a test sees only what comes after the start.
    HRESULT StartWithA(const char* path = "/m/a.ogg", bool withCallback = true);
    // The graph's end of stream queued, and messages pumped until the client is told of completion.
    bool RunToCompletion();
    // Where the client's notifications are recorded.
    LONG_PTR user() { return reinterpret_cast<LONG_PTR>(&client); }

    graphtest::GraphScript graphScript;
    HRESULT readerLoad = S_OK;
    bool readerMissing = false;
    bool rendererMissing = false;
    std::optional<HRESULT> mp3Load;  // none: the MP3 source cannot be created
    std::optional<HRESULT> asfLoad;  // none: the ASF reader cannot be created

    Journal journal;
    ClientLog client;
    IInfogleanManager* manager = nullptr;
    std::unique_ptr<graphtest::ScriptedGraphRegistration> graphs;
    std::vector<std::unique_ptr<testsupport::ClassRegistration>> classes;
    std::vector<std::unique_ptr<testsupport::ClassRegistration>> acquirers;
    testsupport::ClassRegistration* reader = nullptr;

private:
    void Register(REFCLSID clsid, std::function<IUnknown*()> make);
    ScriptedSource* m_lastSource = nullptr;  // not held; the renderer's input reports it as its feeder
};

}  // namespace managertest
