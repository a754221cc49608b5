// How a scan shows its progress on standard error: on a terminal one live line (files done of
// total, the running files' percent, elapsed and remaining time), redrawn in place; in a pipe or a
// file, one plain line per finished file.
#pragma once

#include <chrono>
#include <string>

#include "media_paths.h"
#include "scan_jobs.h"

namespace cli {

class ProgressDisplay {
public:
    // total: every target of the scan, the ones refused before the jobs started included.
    ProgressDisplay(const ScanJobs& jobs, size_t total);

    bool Live() const { return m_live; }
    // Redraws the live line; nothing in a pipe.
    void Redraw();
    // Tells of a finished file: in a pipe always, on a terminal when it failed.
    void Finished(const FileOutcome& outcome);
    // Tells of a target refused before the jobs started (missing, unreadable, a folder that cannot
    // be read), counted as done like any failed file.
    void Refused(const MediaTarget& target);
    // Takes the live line away, so that other output can be written; the next Redraw brings it back.
    void Clear();

private:
    std::string LiveLine() const;
    void PrintDone(const char* word, const std::string& path, const std::string& reason);

    const ScanJobs& m_jobs;
    const size_t m_total;
    const bool m_live;
    const std::chrono::steady_clock::time_point m_started;
    size_t m_done = 0;
    bool m_drawn = false;
};

// The line that ends a scan: "3 files and 1 unreadable folder: 2 scanned, 0 fresh (skipped), 2 failed
// in 00:04", damaged files named when there are some; stopped, the targets not done as well.
std::string SummaryLine(size_t files, size_t folders, int scanned, int fresh, int damaged, int failed, bool stopped,
                        double seconds);

// "01:05", or "1:02:05" past an hour.
std::string ClockText(double seconds);

}  // namespace cli
