#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <thread>

#include "ole32/platform_classes.h"

namespace {

constexpr CLSID kPlatformClass = {0x1B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr CLSID kUnknownClass = {0x1B2C3D4E, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};

// An object that only answers IUnknown and tells which class object made it.
class Tagged final : public IUnknown {
public:
    explicit Tagged(int tag) : tag(tag) {}
    const int tag;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{0};
};

int tag_of(IUnknown* unk) { return static_cast<Tagged*>(unk)->tag; }

HRESULT create_platform_object(IUnknown*, REFIID riid, void** ppv) {
    auto* object = new Tagged(1);
    HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete object;
    return hr;
}

// As the platform's own classes do, from a static initialiser.
[[maybe_unused]] const bool g_registered = (platform::register_platform_class(kPlatformClass, create_platform_object), true);

class FakeFactory : public IClassFactory {
public:
    std::atomic<ULONG> refs{1};
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* object = new Tagged(2);
        HRESULT hr = object->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete object;
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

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

TEST(Apartments, InitialisationIsCountedPerThreadAndKeepsItsModel) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    CoUninitialize();

    IUnknown* unk = nullptr;
    EXPECT_EQ(CoCreateInstance(kPlatformClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK)
        << "one CoInitializeEx is still in force";
    if (unk) unk->Release();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(kPlatformClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk)),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK) << "a thread may choose again after it left";
    CoUninitialize();
}

TEST(Apartments, ThreadThatNeverInitialisedIsRefused) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    HRESULT create = S_OK, get = S_OK, reg = S_OK;
    std::thread other([&] {
        IUnknown* unk = nullptr;
        create = CoCreateInstance(kPlatformClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk));
        get = CoGetClassObject(kPlatformClass, CLSCTX_ALL, nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk));
        FakeFactory fake;
        DWORD cookie;
        reg = CoRegisterClassObject(kPlatformClass, &fake, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    other.join();
    EXPECT_EQ(create, CO_E_NOTINITIALIZED);
    EXPECT_EQ(get, CO_E_NOTINITIALIZED);
    EXPECT_EQ(reg, CO_E_NOTINITIALIZED);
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
    IUnknown* unk = nullptr;
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

}  // namespace
