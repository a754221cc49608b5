// What every command needs of COM: an apartment on its thread, the manager created by its ProgID,
// and a failed creation told in words.
#pragma once

#include <objbase.h>

#include <string>

#include "InfogleanMgr.h"

namespace cli {

// The thread's single-threaded apartment for the life of the object.
class ComApartment {
public:
    ComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// The manager through COM, as any client creates it: CLSIDFromProgID, then CoCreateInstance.
HRESULT CreateManager(IInfogleanManager** ppManager);

// Why a class could not be created, in words, with the code: "class not registered (0x80040154)".
// serverPath is the module its registration names, to tell a missing module from a missing library.
std::string DescribeCreationFailure(HRESULT hr, const std::string& serverPath);

// The module registered for the class (HKCR\CLSID\{...}\InprocServer32), or "" when none is.
std::string RegisteredServerPath(REFCLSID clsid);

// The GUID in its braced registry form.
std::string GuidText(REFGUID guid);

// "infoglean: <message>" on standard error.
void PrintError(const std::string& message);

}  // namespace cli
