// MFC's OLE support as far as a DLL's unload rule needs it: each module state counts the OLE
// objects that keep the module loaded.
#pragma once

#include "afxwin.h"

void AFXAPI AfxOleLockApp();
void AFXAPI AfxOleUnlockApp();
// TRUE when the current module state counts no OLE object.
BOOL AFXAPI AfxOleCanExitApp();
// S_OK when the current module state counts no OLE object, S_FALSE otherwise. A DLL's
// DllCanUnloadNow makes its own module state current before asking.
HRESULT AFXAPI AfxDllCanUnloadNow();
