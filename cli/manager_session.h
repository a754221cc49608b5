// The main thread's apartment and manager, for the commands that read the installed acquirers.
#pragma once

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

private:
    ComApartment m_com;
    IInfogleanManager* m_pManager = nullptr;
};

}  // namespace cli
