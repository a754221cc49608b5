// The jobs of a scan: each a thread with its own apartment, manager and message loop, taking the
// next file from a shared list until none is left or a stop is asked for. The only thing the
// jobs share is that list's index and the finished queue, each touched once per file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquirer_catalog.h"

namespace cli {

// Damaged: scanned (or fresh), and its results say the file is damaged.
enum class Outcome { Scanned, Fresh, Failed, Stopped, Damaged };

struct FileOutcome {
    size_t index = 0;  // into the file list
    Outcome outcome = Outcome::Failed;
    std::string reason;  // for Failed, and the damage in one line for Damaged
    std::vector<std::string> damage;  // for Damaged: each kind of damage, in words
    bool fresh = false;  // Damaged: its results were fresh, the file was not scanned again
    double seconds = 0;  // time the job spent on the file
};

// What a job is doing now, for the progress display. Written by the job, read by anyone.
struct JobState {
    std::atomic<long> file{-1};  // index of the file being scanned, -1 when none
    std::atomic<int> percent{0};
    std::atomic<DWORD> thread{0};  // the job thread's id, once its message queue exists
};

class ScanJobs {
public:
    ScanJobs(std::vector<std::string> files, std::vector<InstalledAcquirer> selection, bool force, unsigned jobs);
    ~ScanJobs();  // stops and joins what still runs
    ScanJobs(const ScanJobs&) = delete;
    ScanJobs& operator=(const ScanJobs&) = delete;

    void Start();
    // Each job stops its running graph; files not started are not taken. Safe from any thread.
    void RequestStop();
    // Waits up to the timeout for a finished file; false when none came. Outcomes come in the
    // order they finished.
    bool WaitForOutcome(FileOutcome& outcome, int timeoutMs);
    bool AllFinished() const;  // every job has ended and its outcomes were taken

    const std::vector<std::string>& Files() const { return m_files; }
    const std::vector<std::unique_ptr<JobState>>& Jobs() const { return m_states; }

private:
    void RunJob(JobState& state);
    bool TakeNext(size_t& index);
    void Finish(FileOutcome outcome);

    const std::vector<std::string> m_files;
    const std::vector<InstalledAcquirer> m_selection;
    const bool m_force;
    std::vector<std::unique_ptr<JobState>> m_states;
    std::vector<std::thread> m_threads;

    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_next{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::deque<FileOutcome> m_outcomes;
    unsigned m_running = 0;
};

}  // namespace cli
