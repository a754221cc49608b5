// The manager when its own allocations fail. This binary replaces the nothrow array allocation,
// which the manager uses for its selection, its path and an acquirer's file name, so that the
// next one of a chosen size fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "manager_fixture.h"
#include "message_pump.h"

namespace {
std::size_t g_failSize = 0;  // the next nothrow array allocation of this size fails
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size != 0 && size == g_failSize) {
        g_failSize = 0;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}

// The other array forms go to the same heap, so that every delete[] matches its new[].
void* operator new[](std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace managertest {
namespace {

using ManagerMemory = ManagerTest;

void FailNextArrayOf(std::size_t bytes) { g_failSize = bytes; }

TEST_F(ManagerMemory, AFirstSelectionWithoutMemoryAddsNothing) {
    InstallAcquirer(1, {"A"});
    InstallAcquirer(2, {"B"});
    InstallAcquirer(3, {"C"});
    MakeManager();
    manager->SetNotifyCallback(&ClientLog::Proc, user());
    manager->SetMediaFile("/m/a.ogg");
    ACQUIRERINFO first[] = {Descriptor(1), Descriptor(2)};
    FailNextArrayOf(2 * sizeof(ACQUIRERINFO));
    EXPECT_EQ(E_OUTOFMEMORY, manager->AddAcquirers(first, 2));
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());  // still no selection
    EXPECT_TRUE(client.notes.empty());

    ASSERT_EQ(S_OK, manager->AddAcquirers(first, 2));
    // Growing to three fails: C is not added, and neither is anything after it.
    ACQUIRERINFO later[] = {Descriptor(1), Descriptor(3)};
    FailNextArrayOf(3 * sizeof(ACQUIRERINFO));
    EXPECT_EQ(E_OUTOFMEMORY, manager->AddAcquirers(later, 2));
    ASSERT_EQ(S_OK, manager->StartAcquisition());
    EXPECT_EQ(1, acquirers[0]->created());
    EXPECT_EQ(1, acquirers[1]->created());
    EXPECT_EQ(0, acquirers[2]->created());
}

TEST_F(ManagerMemory, APathWithoutMemoryLeavesTheNewExtensionAndNoPath) {
    InstallAcquirer(1, {"A"});
    MakeManager();
    manager->SetNotifyCallback(&ClientLog::Proc, user());
    ACQUIRERINFO a = Descriptor(1);
    manager->AddAcquirers(&a, 1);
    ASSERT_EQ(S_OK, manager->SetMediaFile("/m/a.ogg"));
    const char* path = "/m/b.wav";
    FailNextArrayOf((std::strlen(path) + 1) * sizeof(WCHAR));
    EXPECT_EQ(E_OUTOFMEMORY, manager->SetMediaFile(path));
    EXPECT_EQ(E_FAIL, manager->StartAcquisition());
    EXPECT_EQ(0, reader->created());
    EXPECT_TRUE(client.notes.empty());
}

TEST_F(ManagerMemory, AFileNameWithoutMemoryEndsTheAssemblyAndKeepsWhatWasAttached) {
    InstallAcquirer(1, {"A"});
    InstallAcquirer(2, {"B", ACQREQ_FILENAME});
    InstallAcquirer(3, {"C"});
    MakeManager();
    manager->SetNotifyCallback(&ClientLog::Proc, user());
    ACQUIRERINFO entries[] = {Descriptor(1), Descriptor(2), Descriptor(3)};
    manager->AddAcquirers(entries, 3);
    // A path of a length nothing else asks for.
    const std::string path = "/m/" + std::string(300, 'x') + ".ogg";
    manager->SetMediaFile(path.c_str());
    FailNextArrayOf(path.size() + 1);
    EXPECT_EQ(E_OUTOFMEMORY, manager->StartAcquisition());
    EXPECT_TRUE(client.notes.empty());
    EXPECT_EQ(0, acquirers[2]->created());
    const auto& calls = graphs->graph()->calls;
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "Run"));

    // A stays attached: the end of the stream still reaches it.
    journal.clear();
    graphs->graph()->QueueEvent(EC_COMPLETE);
    ASSERT_TRUE(testsupport::pump_messages_until([&] { return !client.notes.empty(); }, std::chrono::seconds(2)));
    EXPECT_EQ((Journal{"A complete", "client 1"}), journal);
}

}  // namespace
}  // namespace managertest
