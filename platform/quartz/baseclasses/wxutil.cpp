/*
 * Runs ThreadProc on a worker thread and passes it one DWORD request at a time. CallWorker posts
 * the request and sleeps until Reply; GetRequest and CheckRequest only read it, so it stays
 * pending until Reply clears it. The worker must not use CallWorker itself, as it would wait for
 * its own reply.
 */
#include <wxutil.h>

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (m_thread.joinable()) return FALSE;
    m_hasRequest = m_hasReply = false;
    m_thread = std::thread([this] { ThreadProc(); });
    return TRUE;
}

void CAMThread::Close() {
    // Close only waits, so ThreadProc must already be on its way out. A thread cannot join itself,
    // hence the id test.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    if (!m_thread.joinable()) return static_cast<DWORD>(E_FAIL);
    std::unique_lock<std::mutex> guard(m_mutex);
    m_dwParam = dwParam;
    m_hasRequest = true;
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_hasReply; });
    m_hasReply = false;
    return m_dwReturnVal;
}

DWORD CAMThread::GetRequest() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait(guard, [this] { return m_hasRequest; });
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_hasRequest) return FALSE;
    if (pParam) *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dwReturnVal = dw;
    m_hasRequest = false;
    m_hasReply = true;
    m_changed.notify_all();
}
