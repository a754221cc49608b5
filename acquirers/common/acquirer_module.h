// What an acquirer module tells the shared entry points about its one class. Each acquirer
// module defines exactly one AcquirerClass named g_AcquirerClass; the entry points, the class
// object, the registration script and the component record are made from it.
#pragma once

#include <streams.h>

struct AcquirerClass {
    const CLSID* clsid;
    // The component's friendly name, as GetAvailableAcquirers lists it ("Checksum").
    const char* friendlyName;
    // The class's ProgID ("Infoglean.ChecksumAcquirer"); its versioned form adds ".1".
    const char* progId;
    // A new object with no reference yet, or null; a failure code in *phr fails the creation.
    CUnknown* (*create)(HRESULT* phr);
};

extern const AcquirerClass g_AcquirerClass;

// The category under which acquirers are recorded, and which the manager lists.
#define ACQUIRER_CATEGORY "CATEGORY_Infogleaner"

// Objects of the module alive: the module is not unloaded while any is. Every object the module
// hands out holds one count for its life (CAcquirerFilter does).
void AcquirerModuleLock();
void AcquirerModuleUnlock();
