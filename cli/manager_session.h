// The main thread's apartment and manager, for the commands that read the installed acquirers.
#pragma once

#include <vector>

#include "acquirer_catalog.h"
#include "com_client.h"

namespace cli {

class ManagerSession {
public:
    ManagerSession() = default;
    ~ManagerSession() {
        if (m_pManager) m_pManager->Release();
    }
    ManagerSession(const ManagerSession&) = delete;
    ManagerSession& operator=(const ManagerSession&) = delete;

    // Creates the manager; on failure says why on standard error (a prefix never set up says so).
    bool Open();
    IInfogleanManager* Manager() const { return m_pManager; }
    // The manager's listing of the installed acquirers (not tried for creation); on failure says
    // why on standard error.
    bool ReadAcquirers(std::vector<InstalledAcquirer>& installed);

private:
    ComApartment m_com;
    IInfogleanManager* m_pManager = nullptr;
};

}  // namespace cli
