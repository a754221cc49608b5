// Interfaces of the ATL tests' classes.
#pragma once

#include <objbase.h>

DEFINE_GUID(IID_ITestCounter, 0x7A3F0001, 0x1C2D, 0x4E5F, 0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);
DEFINE_GUID(IID_ITestOther, 0x7A3F0002, 0x1C2D, 0x4E5F, 0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);

struct ITestCounter : public IUnknown {
    STDMETHOD(Bump)() PURE;
    STDMETHOD(Get)(LONG* pValue) PURE;
};
DECLARE_INTERFACE_IID(ITestCounter, IID_ITestCounter)

struct ITestOther : public IUnknown {
    STDMETHOD(Name)(LPCSTR* ppName) PURE;
};
DECLARE_INTERFACE_IID(ITestOther, IID_ITestOther)
