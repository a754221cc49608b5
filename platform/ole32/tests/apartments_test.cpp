#include <gtest/gtest.h>
#include <objbase.h>

#include <thread>

#include "class_object_fakes.h"

namespace {

using namespace ole32_tests;

HRESULT create(REFCLSID clsid) {
    IUnknown* unk = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk));
    if (unk) unk->Release();
    return hr;
}

TEST(Apartments, InitialisationIsCountedPerThreadAndKeepsItsModel) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    CoUninitialize();

    FakeFactory fake;
    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(kUnknownClass, &fake, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK)
        << "one CoInitializeEx is still in force";
    EXPECT_EQ(create(kUnknownClass), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    CoUninitialize();
    EXPECT_EQ(create(kUnknownClass), CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK) << "a thread may choose again after it left";
    CoUninitialize();
}

TEST(Apartments, ThreadThatNeverInitialisedIsRefused) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    HRESULT created = S_OK, got = S_OK, registered = S_OK;
    std::thread other([&] {
        created = create(kUnknownClass);
        IUnknown* unk = nullptr;
        got = CoGetClassObject(kUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk));
        FakeFactory fake;
        DWORD cookie;
        registered = CoRegisterClassObject(kUnknownClass, &fake, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    other.join();
    EXPECT_EQ(created, CO_E_NOTINITIALIZED);
    EXPECT_EQ(got, CO_E_NOTINITIALIZED);
    EXPECT_EQ(registered, CO_E_NOTINITIALIZED);
    CoUninitialize();
}

TEST(Apartments, EndOfAnApartmentRevokesItsClassObjects) {
    FakeFactory fake;
    std::thread owner([&] {
        CoInitialize(nullptr);
        DWORD cookie;
        CoRegisterClassObject(kUnknownClass, &fake, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        CoUninitialize();
    });
    owner.join();
    EXPECT_EQ(fake.refs, 1u);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(create(kUnknownClass), REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

}  // namespace
