// Classes of the platform itself (the filter graph manager, DirectShow's stock filters). The COM
// runtime looks here after the class objects the process registered and before the registry, so a
// test can still put a scripted fake in place of a platform class with CoRegisterClassObject.
#pragma once

#include <objbase.h>

namespace platform {

// Creates a new object of the class, aggregated when pUnkOuter is not null (then riid must be
// IID_IUnknown), and returns the interface riid of it with one reference.
using PlatformClassCreator = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// Makes the class known to CoGetClassObject/CoCreateInstance for the life of the process; the
// runtime wraps the creator in a class object of its own. Safe to call from static initialisers.
void register_platform_class(const CLSID& clsid, PlatformClassCreator creator);

}  // namespace platform
