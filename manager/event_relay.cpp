// From the host's notifications to the client's: progress in percent, completion after every
// attached acquirer was told, and the abort.
#include "manager/InfogleanManager.h"

#include <cmath>
#include <new>
#include <vector>

#include "manager/whole_seconds.h"

void CALLBACK CInfogleanManager::GraphNotifyRelay(WORD code, LPVOID param, LONG_PTR user) {
    reinterpret_cast<CInfogleanManager*>(user)->OnGraphNotify(code, param);
}

void CInfogleanManager::OnGraphNotify(WORD code, LPVOID param) {
    if (!m_pfnAcquireNotify) return;
    // The client may release its last reference from inside the notification: the manager then
    // goes when the notification has returned, not under it.
    CComPtr<IInfogleanManager> keepAlive(this);
    switch (code) {
    case GRAPHNOTIFY_COMPLETE:
        NotifyAcquisitionComplete();
        NotifyClient(ACQNOTIFY_COMPLETE, nullptr);
        break;
    case GRAPHNOTIFY_ABORTED:
        NotifyClient(ACQNOTIFY_ERROR, nullptr);
        break;
    case GRAPHNOTIFY_POSITION: {
        // Without a usable duration there is no fraction to report.
        LONG percent = 0;
        if (std::isfinite(m_dDuration) && m_dDuration > 0.0)
            percent = TruncateToLong(*static_cast<const double*>(param) * 100.0 / m_dDuration);
        NotifyClient(ACQNOTIFY_PROGRESS, &percent);
        break;
    }
    default:
        break;
    }
}

void CInfogleanManager::NotifyAcquisitionComplete() {
    // An acquirer may pump messages, and the client may start again from there, which releases
    // and replaces the attached list: the acquirers of this run are held for the whole walk.
    std::vector<CComPtr<IInfogleaner>> acquirers;
    try {
        acquirers.assign(m_AttachedAcquirers.begin(), m_AttachedAcquirers.end());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const CComPtr<IInfogleaner>& p : acquirers) p->OnAcquisitionComplete();
}

void CInfogleanManager::NotifyClient(LONG code, LPVOID param) {
    if (m_pfnAcquireNotify) m_pfnAcquireNotify(code, param, m_pAcquireNotifyUser);
}
