// How a scan shows its progress on standard error: on a terminal one live line (files done of
// total, the running files' percent, elapsed and remaining time), redrawn in place; in a pipe or a
// file, one plain line per finished file.
#pragma once

#include <chrono>
#include <string>

#include "scan_jobs.h"

namespace cli {

class ProgressDisplay {
public:
    explicit ProgressDisplay(const ScanJobs& jobs);

    bool Live() const { return m_live; }
    // Redraws the live line; nothing in a pipe.
    void Redraw();
    // Tells of a finished file: in a pipe always, on a terminal when it failed.
    void Finished(const FileOutcome& outcome);
    // Takes the live line away, so that other output can be written; the next Redraw brings it back.
    void Clear();

private:
    std::string LiveLine() const;

    const ScanJobs& m_jobs;
    const bool m_live;
    const std::chrono::steady_clock::time_point m_started;
    size_t m_done = 0;
    bool m_drawn = false;
};

// "01:05", or "1:02:05" past an hour.
std::string ClockText(double seconds);

}  // namespace cli
