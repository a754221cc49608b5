#include <gtest/gtest.h>
#include <objbase.h>

#include "class_object_fakes.h"
#include "ole32/platform_classes.h"

namespace {

using namespace ole32_tests;

constexpr CLSID kPlatformClass = {0x1B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

int tag_of(IUnknown* unk) { return static_cast<Tagged*>(unk)->tag; }

HRESULT create_platform_object(IUnknown*, REFIID riid, void** ppv) {
    auto* object = new Tagged(1);
    HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete object;
    return hr;
}

// As the platform's own classes do, from a static initialiser.
[[maybe_unused]] const bool g_registered = (platform::register_platform_class(kPlatformClass, create_platform_object), true);

class ClassObjects : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }

    static int created_tag(REFCLSID clsid) {
        IUnknown* unk = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk));
        if (FAILED(hr)) return hr == REGDB_E_CLASSNOTREG ? -1 : -2;
        int tag = tag_of(unk);
        unk->Release();
        return tag;
    }
};

TEST_F(ClassObjects, RegisteredObjectComesBeforeThePlatformClass) {
    EXPECT_EQ(created_tag(kPlatformClass), 1);
    FakeFactory fake;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kPlatformClass, &fake, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(fake.refs, 2u) << "the runtime holds a reference while registered";
    EXPECT_EQ(created_tag(kPlatformClass), 2);
    EXPECT_EQ(created_tag(kPlatformClass), 2);

    DWORD second = 0;
    EXPECT_EQ(CoRegisterClassObject(kPlatformClass, &fake, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &second),
              CO_E_OBJISREG);

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(fake.refs, 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(created_tag(kPlatformClass), 1);
}

TEST_F(ClassObjects, SingleUseObjectServesOnce) {
    FakeFactory fake;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &fake, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
    EXPECT_EQ(created_tag(kUnknownClass), 2);
    EXPECT_EQ(created_tag(kUnknownClass), -1);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassObjects, ContextsAndAggregation) {
    EXPECT_EQ(created_tag(kUnknownClass), -1);
    IUnknown* unk = nullptr;
    EXPECT_EQ(CoCreateInstance(kPlatformClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)),
              REGDB_E_CLASSNOTREG)
        << "platform classes are in-process servers only";

    Tagged outer(9);
    EXPECT_EQ(CoCreateInstance(kPlatformClass, &outer, CLSCTX_ALL, IID_IClassFactory, reinterpret_cast<void**>(&unk)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(unk, nullptr);
    EXPECT_EQ(CoCreateInstance(kPlatformClass, nullptr, CLSCTX_ALL, IID_IClassFactory, reinterpret_cast<void**>(&unk)),
              E_NOINTERFACE);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kPlatformClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    factory->Release();
}

}  // namespace
