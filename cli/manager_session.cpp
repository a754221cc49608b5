#include "manager_session.h"

#include <filesystem>

#include "commands.h"

namespace cli {

bool ManagerSession::Open() {
    // Reading a prefix that was never set up would make one, empty: say so instead.
    if (std::error_code ec; !std::filesystem::exists(PrefixFolder() + "/registry/system.db", ec)) {
        PrintError("nothing is set up in " + PrefixFolder() +
                   " (run `infoglean setup`, or name the prefix you set up with --prefix)");
        return false;
    }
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

bool ManagerSession::ReadAcquirers(std::vector<InstalledAcquirer>& installed) {
    if (HRESULT hr = ReadInstalledAcquirers(m_pManager, false, installed); FAILED(hr)) {
        PrintError("the installed acquirers could not be read: " + DescribeCreationFailure(hr, {}));
        return false;
    }
    return true;
}

}  // namespace cli
