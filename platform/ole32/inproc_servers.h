// In-process servers registered under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32.
#pragma once

#include <objbase.h>

#include <string>

namespace platform {

// Loads the class's server (once; the module stays loaded until CoFreeUnusedLibraries finds it
// unused) and asks its DllGetClassObject. REGDB_E_CLASSNOTREG when the class has no server,
// the loader's error when the module cannot be loaded, CO_E_ERRORINDLL when it has no
// DllGetClassObject, and otherwise whatever the module answers.
HRESULT get_inproc_server_class_object(REFCLSID clsid, REFIID riid, void** ppv);

// The default value of HKEY_CLASSES_ROOT\<subkey> as a string; false when there is none.
bool read_classes_root_default(const std::string& subkey, std::string& value);

}  // namespace platform
