// The listing of installed acquirers, read from the component database of the test's prefix.
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <cstring>
#include <string>

#include "manager_fixture.h"

namespace managertest {
namespace {

using AcquirerListing = ManagerTest;

constexpr char kCategory[] = "CATEGORY_Infogleaner";

TEST_F(AcquirerListing, NothingInstalledIsAnEmptyListing) {
    MakeManager();
    ACQUIRERINFO* entries = reinterpret_cast<ACQUIRERINFO*>(1);
    ULONG count = 7;
    EXPECT_EQ(S_FALSE, manager->GetAvailableAcquirers(&entries, &count));
    EXPECT_EQ(nullptr, entries);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(E_POINTER, manager->GetAvailableAcquirers(nullptr, &count));

    // Another category's components are not acquirers.
    ASSERT_EQ(VNINTRFC_SUCCESS, VNRegisterServer(GetModuleHandleA(nullptr), TestAcquirerClsid(9), "Other", "CATEGORY_Other", nullptr,
                                                 nullptr));
    EXPECT_EQ(S_FALSE, manager->GetAvailableAcquirers(&entries, &count));
    EXPECT_EQ(0u, count);
    VNUnregisterServer(TestAcquirerClsid(9), "CATEGORY_Other", nullptr, nullptr);
}

TEST_F(AcquirerListing, EachInstalledAcquirerComesWithItsWholeName) {
    const std::string longName(255, 'n');
    const struct {
        int id;
        std::string name;
    } installed[] = {{1, "Loudness"}, {2, longName}, {3, "Empreinte über"}};
    for (const auto& a : installed)
        ASSERT_EQ(VNINTRFC_SUCCESS,
                  VNRegisterServer(GetModuleHandleA(nullptr), TestAcquirerClsid(a.id), a.name.c_str(), kCategory, nullptr, nullptr));
    MakeManager();

    ACQUIRERINFO* first = nullptr;
    ULONG count = 0;
    ASSERT_EQ(S_OK, manager->GetAvailableAcquirers(&first, &count));
    ASSERT_EQ(3u, count);
    ACQUIRERINFO* second = nullptr;
    ULONG secondCount = 0;
    ASSERT_EQ(S_OK, manager->GetAvailableAcquirers(&second, &secondCount));
    ASSERT_NE(first, second);
    for (const auto& a : installed) {
        SCOPED_TRACE(a.name);
        bool found = false;
        for (ULONG i = 0; i < count; ++i) {
            if (first[i].clsid != TestAcquirerClsid(a.id)) continue;
            found = true;
            EXPECT_EQ(a.name, std::string(first[i].szName));
        }
        EXPECT_TRUE(found);
    }
    // Two independent blocks: one freed, the other still holds its entries.
    CoTaskMemFree(first);
    EXPECT_EQ(3u, secondCount);
    EXPECT_NE(nullptr, std::memchr(second[2].szName, '\0', sizeof second[2].szName));
    CoTaskMemFree(second);
    for (const auto& a : installed) VNUnregisterServer(TestAcquirerClsid(a.id), kCategory, nullptr, nullptr);
}

}  // namespace
}  // namespace managertest
