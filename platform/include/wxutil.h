// Threading helpers of the DirectShow base classes: a recursive lock with its scope guard, and a
// worker thread that takes one command at a time from the thread that drives it.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

// A worker thread with a request/reply channel: CallWorker posts a command and waits for the
// worker's Reply; the worker waits for commands with GetRequest or polls them with CheckRequest.
class CAMThread {
public:
    CAMThread() = default;
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread running ThreadProc; FALSE when one already runs.
    BOOL Create();
    // Joins the thread (ThreadProc must be returning); nothing when none runs.
    void Close();
    BOOL ThreadExists() const { return m_thread.joinable(); }

    // Driver side: posts dwParam and blocks until the worker replies; returns the reply.
    DWORD CallWorker(DWORD dwParam);

    // Worker side.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);

    virtual DWORD ThreadProc() = 0;

protected:
    // Serialises the drivers: one command at a time.
    CCritSec m_AccessLock;
    CCritSec m_WorkerLock;

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hasRequest = false;
    bool m_hasReply = false;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
};
