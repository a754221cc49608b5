#include "scan_jobs.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "InfogleanObjectKey.h"
#include "com_client.h"
#include "file_damage.h"
#include "file_stamp.h"
#include "result_stamps.h"
#include "stored_results.h"
#include "unsupported_reason.h"

namespace cli {

namespace {

// Posted to a job thread to make it stop its graph.
constexpr UINT kStopMessage = WM_APP + 1;

// Held, machine-wide, while a job decides whether a file's results are fresh, runs the file and
// settles the run: another scan of the same file into the same prefix waits, and then finds the
// results fresh, instead of taking the half-settled results of this one for stale and removing
// them under it. A stop still ends the wait at once; the run then stops too.
class FileLock {
public:
    FileLock(const std::string& path, const std::atomic<bool>& stop) {
        // The object key the results are stored under names the file as every scan does.
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : InfogleanObjectKey(path)) hash = (hash ^ c) * 1099511628211ull;
        char name[64];
        std::snprintf(name, sizeof name, "Global\\InfogleanScan%016llx", static_cast<unsigned long long>(hash));
        m_mutex = CreateMutexA(nullptr, FALSE, name);
        if (!m_mutex) return;  // a prefix that cannot hold the lock cannot hold results either
        for (;;) {
            DWORD waited = WaitForSingleObject(m_mutex, 100);
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
                m_held = true;
                return;
            }
            if (waited != WAIT_TIMEOUT || stop) return;
        }
    }
    ~FileLock() {
        if (m_held) ReleaseMutex(m_mutex);
        if (m_mutex) CloseHandle(m_mutex);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    HANDLE m_mutex = nullptr;
    bool m_held = false;
};

std::string HexCode(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return code;
}

// One acquisition on the job's manager, from StartAcquisition to its end.
class FileScan {
public:
    FileScan(IInfogleanManager* manager, JobState& job, const std::atomic<bool>& stop)
        : m_pManager(manager), m_job(job), m_stop(stop) {}

    // Scans the file with the given acquirers; Scanned, Failed (with the reason) or Stopped.
    Outcome Run(const std::string& path, const std::vector<ACQUIRERINFO>& acquirers, std::string& reason) {
        m_pManager->AddAcquirers(acquirers.data(), static_cast<ULONG>(acquirers.size()));
        m_pManager->SetNotifyCallback(&FileScan::OnNotify, reinterpret_cast<LONG_PTR>(this));
        if (FAILED(m_pManager->SetMediaFile(path.c_str()))) {
            reason = "out of memory";
            return Outcome::Failed;
        }
        m_ended = 0;
        HRESULT hr = m_pManager->StartAcquisition();
        // A refused file is told from inside the call, before its failure code.
        if (m_ended == ACQNOTIFY_UNSUPPORTED) {
            reason = WhyUnsupported(path);
            return Outcome::Failed;
        }
        if (FAILED(hr)) {
            // A source that cannot load the file fails the start without a word of why.
            std::optional<std::string> problem = ContentProblem(path);
            reason = problem ? *problem : "the acquisition could not start (" + HexCode(hr) + ")";
            return Outcome::Failed;
        }
        if (hr == S_FALSE) {
            reason = "the graph did not run";
            return Outcome::Failed;
        }
        if (!PumpUntilEnded()) {
            m_pManager->StopAcquisition();
            return Outcome::Stopped;
        }
        if (m_ended == ACQNOTIFY_ERROR) {
            m_pManager->StopAcquisition();
            reason = "decoding failed";
            return Outcome::Failed;
        }
        return Outcome::Scanned;
    }

private:
    // False when a stop was asked for before the run ended.
    bool PumpUntilEnded() {
        MSG msg;
        while (!m_ended) {
            if (m_stop) return false;
            if (GetMessageA(&msg, nullptr, 0, 0) <= 0) return false;
            if (!msg.hwnd && msg.message == kStopMessage) return false;
            DispatchMessageA(&msg);
        }
        return true;
    }

    static void CALLBACK OnNotify(LONG code, LPVOID param, LONG_PTR user) {
        auto* self = reinterpret_cast<FileScan*>(user);
        if (code == ACQNOTIFY_PROGRESS) {
            LONG percent = *static_cast<const LONG*>(param);
            self->m_job.percent = percent < 0 ? 0 : percent > 100 ? 100 : int(percent);
        } else if (code == ACQNOTIFY_COMPLETE || code == ACQNOTIFY_ERROR || code == ACQNOTIFY_UNSUPPORTED) {
            self->m_ended = code;
        }
    }

    IInfogleanManager* m_pManager;
    JobState& m_job;
    const std::atomic<bool>& m_stop;
    LONG m_ended = 0;
};

}  // namespace

ScanJobs::ScanJobs(std::vector<std::string> files, std::vector<InstalledAcquirer> selection, bool force,
                   unsigned jobs)
    : m_files(std::move(files)), m_selection(std::move(selection)), m_force(force) {
    for (unsigned i = 0; i < std::max(1u, jobs); ++i) m_states.push_back(std::make_unique<JobState>());
}

ScanJobs::~ScanJobs() {
    RequestStop();
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
}

void ScanJobs::Start() {
    std::lock_guard lock(m_mutex);
    m_running = static_cast<unsigned>(m_states.size());
    for (auto& state : m_states) m_threads.emplace_back([this, s = state.get()] { RunJob(*s); });
}

void ScanJobs::RequestStop() {
    m_stop = true;
    for (auto& state : m_states)
        if (DWORD thread = state->thread) PostThreadMessageA(thread, kStopMessage, 0, 0);
}

bool ScanJobs::TakeNext(size_t& index) {
    if (m_stop) return false;
    index = m_next.fetch_add(1);
    return index < m_files.size();
}

void ScanJobs::Finish(FileOutcome outcome) {
    {
        std::lock_guard lock(m_mutex);
        m_outcomes.push_back(std::move(outcome));
    }
    m_finished.notify_all();
}

bool ScanJobs::WaitForOutcome(FileOutcome& outcome, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_outcomes.empty() || !m_running; });
    if (m_outcomes.empty()) return false;
    outcome = std::move(m_outcomes.front());
    m_outcomes.pop_front();
    return true;
}

bool ScanJobs::AllFinished() const {
    std::lock_guard lock(m_mutex);
    return !m_running && m_outcomes.empty();
}

void ScanJobs::RunJob(JobState& state) {
    ComApartment com;
    IInfogleanManager* manager = nullptr;
    HRESULT created = SUCCEEDED(com.Result()) ? CreateManager(&manager) : com.Result();
    // The manager's window gave this thread its message queue: now a stop can be posted to it.
    state.thread = GetCurrentThreadId();
    if (m_stop && manager) PostThreadMessageA(state.thread, kStopMessage, 0, 0);

    std::vector<ACQUIRERINFO> all;
    for (const InstalledAcquirer& a : m_selection) all.push_back(a.info);
    size_t index;
    while (TakeNext(index)) {
        const std::string& path = m_files[index];
        auto started = std::chrono::steady_clock::now();
        FileOutcome outcome;
        outcome.index = index;
        state.percent = 0;
        state.file = static_cast<long>(index);
        // The stamp is taken before the stream is decoded: results are fresh only for the content
        // that was read, and a file changed meanwhile is caught when the run is settled.
        FileStamp stamp;
        std::vector<ACQUIRERINFO> stale;
        std::vector<CLSID> staleClasses;
        std::vector<std::string> staleNames;
        if (!manager) {
            outcome.reason = "the manager could not be created: " + DescribeCreationFailure(created, {});
        } else if (int err = ReadFileStamp(path, stamp)) {
            outcome.reason = std::strerror(err);
        } else {
            FileLock lock(path, m_stop);
            // Only the acquirers whose results are missing or out of date run again.
            for (const InstalledAcquirer& a : m_selection) {
                if (!m_force && ReadStoredResults(a.info.clsid, path).FreshFor(stamp)) continue;
                stale.push_back(a.info);
                staleClasses.push_back(a.info.clsid);
                staleNames.push_back(a.name);
            }
            if (stale.empty()) {
                outcome.outcome = Outcome::Fresh;
            } else if (LONG rc = PrepareForRun(staleClasses, path, stamp)) {
                outcome.reason = "the results cannot be stored: " + DescribeRegistryError(rc);
            } else {
                manager->RemoveAcquirers(all.data(), static_cast<ULONG>(all.size()));
                FileScan scan(manager, state, m_stop);
                outcome.outcome = scan.Run(path, stale, outcome.reason);
                if (outcome.outcome == Outcome::Scanned) {
                    outcome.reason = SettleRun(staleClasses, staleNames, path, stamp);
                    if (!outcome.reason.empty()) outcome.outcome = Outcome::Failed;
                }
            }
        }
        if (outcome.outcome == Outcome::Scanned || outcome.outcome == Outcome::Fresh) {
            outcome.damage = DamageOf(ReadFileResults(m_selection, path, &stamp));
            if (!outcome.damage.empty()) {
                outcome.fresh = outcome.outcome == Outcome::Fresh;
                outcome.outcome = Outcome::Damaged;
                outcome.reason = DamageText(outcome.damage);
            }
        }
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.file = -1;
        bool stopped = outcome.outcome == Outcome::Stopped;
        Finish(std::move(outcome));
        if (stopped) break;
    }
    if (manager) manager->Release();
    state.thread = 0;
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }
    m_finished.notify_all();
}

}  // namespace cli
