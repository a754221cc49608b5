// The DLL's MFC application object: it brings the ATL module up when MFC starts the DLL and takes
// it down when MFC shuts the DLL down.
#pragma once

#include <afxwin.h>

class CInfogleanMgrApp : public CWinApp {
public:
    CInfogleanMgrApp() = default;

    BOOL InitInstance() override;
    int ExitInstance() override;
};
