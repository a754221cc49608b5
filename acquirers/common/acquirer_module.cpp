// The entry points every acquirer module shares: one ATL module with a one-class object map made
// from g_AcquirerClass, the cached class object, the unload rule, and registration as a COM class
// (the registration script resource) and as a component of the acquirer category.
#include <atlbase.h>
extern CComModule _Module;
#include <atlcom.h>

#include <VNComponentLib.h>

#include <string>

#include "acquirer_module.h"

CComModule _Module;

namespace {

// The registration script's resource identifier in every acquirer module.
constexpr UINT kRegistrationScript = 101;

std::u16string Widen(const char* text) {
    int len = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(static_cast<size_t>(len > 0 ? len : 1), u'\0');
    if (len > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), len);
    wide.pop_back();
    return wide;
}

HRESULT UpdateScript(BOOL bRegister) {
    OLECHAR clsid[39];
    if (StringFromGUID2(*g_AcquirerClass.clsid, clsid, 39) != 39) return E_UNEXPECTED;
    std::u16string description = Widen(g_AcquirerClass.friendlyName) + u" Acquirer";
    std::u16string progId = Widen(g_AcquirerClass.progId);
    _ATL_REGMAP_ENTRY replacements[] = {
        {u"CLSID", clsid}, {u"DESCRIPTION", description.c_str()}, {u"PROGID", progId.c_str()}, {nullptr, nullptr}};
    return _Module.UpdateRegistryFromResource(kRegistrationScript, bRegister, replacements);
}

// The class object's creator: a filter object, never aggregated.
HRESULT WINAPI CreateAcquirer(void* pOuter, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    CUnknown* object = g_AcquirerClass.create(&hr);
    if (!object) return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

HRESULT WINAPI UpdateRegistry(BOOL bRegister) { return UpdateScript(bRegister); }
LPCSTR WINAPI Description() { return g_AcquirerClass.friendlyName; }
void WINAPI ObjectMain(bool) {}

_ATL_OBJMAP_ENTRY ObjectMap[2];

}  // namespace

void AcquirerModuleLock() { _Module.Lock(); }
void AcquirerModuleUnlock() { _Module.Unlock(); }

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ObjectMap[0] = {g_AcquirerClass.clsid, &UpdateRegistry,
                        &CComCreator<CComObjectCached<CComClassFactory>>::CreateInstance,
                        &CreateAcquirer, nullptr, 0, &Description, &ObjectMain};
        ObjectMap[1] = {};
        _Module.Init(ObjectMap, hInstance);
    }
    if (reason == DLL_PROCESS_DETACH) _Module.Term();
    return TRUE;
}

STDAPI DllCanUnloadNow() { return _Module.GetLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return _Module.GetClassObject(rclsid, riid, ppv);
}

// The COM class first, then the component record that lists it as an acquirer; a record that
// cannot be written undoes the class, so that a failed registration leaves nothing behind.
STDAPI DllRegisterServer() {
    HRESULT hr = _Module.RegisterServer(FALSE);
    if (FAILED(hr)) return hr;
    if (VNRegisterServer(_Module.GetModuleInstance(), *g_AcquirerClass.clsid, g_AcquirerClass.friendlyName,
                         ACQUIRER_CATEGORY, nullptr, nullptr) != VNINTRFC_SUCCESS) {
        _Module.UnregisterServer(FALSE);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

// What is already gone is no failure: unregistering twice succeeds.
STDAPI DllUnregisterServer() {
    VNUnregisterServer(*g_AcquirerClass.clsid, ACQUIRER_CATEGORY, nullptr, nullptr);
    _Module.UnregisterServer(FALSE);
    return S_OK;
}
