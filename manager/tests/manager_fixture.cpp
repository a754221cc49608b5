#include "manager_fixture.h"

#include <algorithm>

#include "message_pump.h"

CComModule _Module;

namespace managertest {

void CALLBACK ClientLog::Proc(LONG code, LPVOID param, LONG_PTR user) {
    auto* self = reinterpret_cast<ClientLog*>(user);
    LONG percent = code == ACQNOTIFY_PROGRESS ? *static_cast<const LONG*>(param) : 0;
    self->notes.push_back({code, percent});
    if (self->journal) self->journal->push_back("client " + std::to_string(code));
    if (self->releaseOnFirst) {
        IInfogleanManager* last = self->releaseOnFirst;
        self->releaseOnFirst = nullptr;
        last->Release();
    }
}

std::vector<LONG> ClientLog::codes() const {
    std::vector<LONG> out;
    for (const Note& n : notes) out.push_back(n.code);
    return out;
}

size_t ClientLog::count(LONG code) const {
    return std::count_if(notes.begin(), notes.end(), [&](const Note& n) { return n.code == code; });
}

void ManagerTest::SetUp() {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    client.journal = &journal;
}

void ManagerTest::TearDown() {
    if (manager) manager->Release();
    manager = nullptr;
    acquirers.clear();
    classes.clear();
    graphs.reset();
    CoUninitialize();
}

void ManagerTest::Register(REFCLSID clsid, std::function<IUnknown*()> make) {
    classes.push_back(std::make_unique<testsupport::ClassRegistration>(clsid, std::move(make)));
}

void ManagerTest::MakeManager() {
    graphs = std::make_unique<graphtest::ScriptedGraphRegistration>(graphScript);
    Journal* j = &journal;
    auto source = [this, j](const char* name, HRESULT load) -> IUnknown* {
        auto* s = new ScriptedSource(name, load, j);
        m_lastSource = s;
        return static_cast<IBaseFilter*>(s);
    };
    Register(CLSID_AsyncReader, [this, source]() -> IUnknown* {
        return readerMissing ? nullptr : source("reader", readerLoad);
    });
    reader = classes.back().get();
    // A source without a load result cannot be created.
    Register(CLSID_Mp3SourceFilter, [source, load = mp3Load] { return load ? source("mp3", *load) : nullptr; });
    Register(CLSID_WMAsfReader, [source, load = asfLoad] { return load ? source("asf", *load) : nullptr; });
    Register(CLSID_NullRenderer, [this]() -> IUnknown* {
        if (rendererMissing) return nullptr;
        auto* r = new graphtest::ScriptedFilter({PINDIR_INPUT});
        if (m_lastSource) r->pin(0)->SetPeer(m_lastSource->pin(0));
        return static_cast<IBaseFilter*>(r);
    });

    CComObject<CInfogleanManager>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CInfogleanManager>::CreateInstance(&object));
    object->AddRef();
    manager = object;
}

void ManagerTest::InstallAcquirer(int n, const AcquirerScript& script) {
    Journal* j = &journal;
    acquirers.push_back(std::make_unique<testsupport::ClassRegistration>(TestAcquirerClsid(n), [script, j]() -> IUnknown* {
        return static_cast<IInfogleaner*>(new ScriptedAcquirer(script, j));
    }));
}

void ManagerTest::StartOver() {
    TearDown();
    SetUp();
    journal.clear();
    client.notes.clear();
}

void ManagerTest::Select(std::initializer_list<int> ids, const char* path, bool withCallback) {
    std::vector<ACQUIRERINFO> entries;
    for (int id : ids) entries.push_back(Descriptor(id));
    manager->AddAcquirers(entries.data(), ULONG(entries.size()));
    if (withCallback) manager->SetNotifyCallback(&ClientLog::Proc, user());
    manager->SetMediaFile(path);
}

void ManagerTest::MakeManagerSelectingA(const char* path, bool withCallback) {
    InstallAcquirer(1, {"A"});
    ASSERT_NO_FATAL_FAILURE(MakeManager());
    Select({1}, path, withCallback);
}

HRESULT ManagerTest::StartWithA(const char* path, bool withCallback) {
    MakeManagerSelectingA(path, withCallback);
    if (HasFatalFailure()) return E_UNEXPECTED;
    HRESULT hr = manager->StartAcquisition();
    journal.clear();
    return hr;
}

bool ManagerTest::RunToCompletion() {
    graphs->graph()->QueueEvent(EC_COMPLETE);
    return testsupport::pump_messages_until([&] { return client.count(ACQNOTIFY_COMPLETE) == 1; },
                                            std::chrono::seconds(2));
}

}  // namespace managertest
