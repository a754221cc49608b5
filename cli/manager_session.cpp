#include "manager_session.h"

#include "commands.h"

namespace cli {

bool ManagerSession::Open() {
    if (FAILED(m_com.Result())) {
        PrintError("COM could not be initialised");
        return false;
    }
    HRESULT hr = CreateManager(&m_pManager);
    if (hr == REGDB_E_CLASSNOTREG) {
        PrintError("the manager is not registered in " + PrefixFolder() + " (run `infoglean setup`)");
        return false;
    }
    if (FAILED(hr)) {
        PrintError("the manager could not be created: " + DescribeCreationFailure(hr, {}));
        return false;
    }
    return true;
}

}  // namespace cli
